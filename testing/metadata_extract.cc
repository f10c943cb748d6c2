#include "metadata_extract.h"

#include <cctype>
#include <fstream>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "fixture_database.h"
#include "run_program.h"

#ifndef IBTEST_ISQL
#define IBTEST_ISQL "isql-fb"
#endif
#ifndef IBTEST_GFIX
#define IBTEST_GFIX "gfix"
#endif

namespace ibtest {
namespace {

bool StartsWithWord(const std::string& text, const std::string& word) {
  if (text.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(text[i])) != word[i]) return false;
  }
  return text.size() == word.size() ||
         !std::isalnum(static_cast<unsigned char>(text[word.size()]));
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// `text` with runs of blanks outside quotes made one blank and both ends
// trimmed.
std::string Normalise(const std::string& text) {
  std::string out;
  char quote = 0;
  bool pending_blank = false;
  for (char c : text) {
    if (quote == 0 && IsBlank(c)) {
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out += ' ';
    pending_blank = false;
    out += c;
    if (quote == 0 && (c == '\'' || c == '"')) {
      quote = c;
    } else if (quote != 0 && c == quote) {
      // A doubled quote closes and reopens: the state comes out right.
      quote = 0;
    }
  }
  return out;
}

// Statements that define nothing: isql's own session commands.
bool IsSessionCommand(const std::string& statement) {
  if (StartsWithWord(statement, "COMMIT")) return true;
  if (!StartsWithWord(statement, "SET")) return false;
  std::string rest = Normalise(statement.substr(3));
  return StartsWithWord(rest, "TERM") || StartsWithWord(rest, "AUTODDL") ||
         StartsWithWord(rest, "NAMES");
}

// From the comment "/* CREATE DATABASE '...' ... DEFAULT CHARACTER SET X */"
// the part that the database's definitions depend on.
void AddDatabaseFacts(const std::string& comment, std::vector<std::string>& out) {
  std::string text = Normalise(comment);
  if (text.find("CREATE DATABASE") == std::string::npos) return;
  const std::string key = "DEFAULT CHARACTER SET ";
  size_t at = text.find(key);
  if (at == std::string::npos) return;
  size_t end = text.find_first_of(" ;*", at + key.size());
  out.push_back(key + text.substr(at + key.size(), end == std::string::npos
                                                        ? std::string::npos
                                                        : end - at - key.size()));
}

// "GRANT A, B (X) ON obj TO who" as one GRANT per privilege; other
// statements unchanged.
void AddStatement(const std::string& statement, std::vector<std::string>& out) {
  if (StartsWithWord(statement, "GRANT")) {
    size_t on = statement.find(" ON ");
    if (on != std::string::npos) {
      std::string privileges = statement.substr(6, on - 6);
      std::string rest = statement.substr(on);
      int depth = 0;
      size_t start = 0;
      std::vector<std::string> parts;
      for (size_t i = 0; i <= privileges.size(); ++i) {
        char c = i < privileges.size() ? privileges[i] : ',';
        if (c == '(') ++depth;
        if (c == ')') --depth;
        if (c == ',' && depth == 0) {
          parts.push_back(Normalise(privileges.substr(start, i - start)));
          start = i + 1;
        }
      }
      if (parts.size() > 1) {
        for (const std::string& part : parts) out.push_back("GRANT " + part + rest);
        return;
      }
    }
  }
  out.push_back(statement);
}

std::vector<std::string> IsqlEnvironment(const ExtractOptions& options) {
  if (options.user.empty()) return {"ISC_USER", "ISC_PASSWORD"};
  return {};
}

std::vector<std::string> ConnectionArgs(const ExtractOptions& options) {
  std::vector<std::string> args;
  if (!options.user.empty()) {
    args.insert(args.end(), {"-user", options.user});
    if (!options.password.empty()) {
      args.insert(args.end(), {"-password", options.password});
    }
  }
  if (!options.charset.empty()) args.insert(args.end(), {"-ch", options.charset});
  return args;
}

std::string Describe(const ProgramResult& result) {
  return "isql exit status " + std::to_string(result.exit_code) +
         "\n--- standard output ---\n" + result.out +
         "\n--- standard error ---\n" + result.err;
}

std::string QuoteSqlString(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

// Whether the line comment `comment` ends, but for blanks, with
// `terminator` (the terminator is then taken off it).
bool EndsWithTerminator(std::string& comment, const std::string& terminator) {
  size_t end = comment.find_last_not_of(" \t\r");
  if (end == std::string::npos || end + 1 < terminator.size() + 2) return false;
  if (comment.compare(end + 1 - terminator.size(), terminator.size(), terminator) != 0) {
    return false;
  }
  comment.erase(end + 1 - terminator.size());
  return true;
}

// Whether the line that ends at `line_end` of an extract is the last of a
// definition: isql follows each with an empty line and then a header
// comment, a statement of its own or the end of the text (a blank line
// inside a source is followed by more of the source).
bool EndsDefinition(const std::string& text, size_t line_end) {
  if (line_end >= text.size()) return true;
  size_t next = text.find('\n', line_end + 1);
  std::string line = text.substr(line_end + 1, next == std::string::npos
                                                   ? std::string::npos
                                                   : next - line_end - 1);
  if (!Normalise(line).empty()) return false;
  size_t start = text.find_first_not_of(" \t\r\n", line_end);
  if (start == std::string::npos) return true;
  std::string rest = text.substr(start, 20);
  if (rest.compare(0, 2, "/*") == 0) return true;
  for (const char* word : {"CREATE", "ALTER", "SET", "COMMIT", "GRANT", "COMMENT",
                           "DECLARE"}) {
    if (StartsWithWord(rest, word)) return true;
  }
  return false;
}

std::string Cut(const std::string& statement) {
  const size_t kLongest = 300;
  if (statement.size() <= kLongest) return statement;
  return statement.substr(0, kLongest) + " ... (" +
         std::to_string(statement.size()) + " characters)";
}

}  // namespace

std::vector<std::string> SplitExtract(const std::string& text) {
  std::vector<std::string> statements;
  std::string terminator = ";";
  std::string current;
  size_t i = 0;
  const size_t n = text.size();
  auto only_blanks = [](const std::string& s) {
    for (char c : s) {
      if (!IsBlank(c)) return false;
    }
    return true;
  };
  while (i < n) {
    char c = text[i];
    if (c == '\'' || c == '"') {
      // A quoted literal or name, doubled quotes included.
      size_t end = i + 1;
      while (end < n) {
        if (text[end] == c) {
          if (end + 1 < n && text[end + 1] == c) {
            end += 2;
            continue;
          }
          break;
        }
        ++end;
      }
      current.append(text, i, end + 1 - i);
      i = end + 1;
      continue;
    }
    if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      size_t end = text.find("*/", i + 2);
      end = end == std::string::npos ? n : end + 2;
      if (only_blanks(current)) {
        // Between statements: isql's headers, not a definition.
        AddDatabaseFacts(text.substr(i, end - i), statements);
      } else {
        // Inside a statement (a routine's source): part of the definition.
        current.append(text, i, end - i);
      }
      i = end;
      continue;
    }
    bool ends = false;
    if (c == '-' && i + 1 < n && text[i + 1] == '-') {
      size_t end = text.find('\n', i);
      end = end == std::string::npos ? n : end;
      std::string comment = text.substr(i, end - i);
      i = end;
      if (only_blanks(current)) continue;
      // isql -x writes the terminator right after a source, so a source
      // that ends in a line comment puts the terminator inside the comment:
      // isql cannot load it, but it still ends the definition.
      ends = EndsDefinition(text, end) && EndsWithTerminator(comment, terminator);
      current += comment;
      if (!ends) continue;
    } else if (text.compare(i, terminator.size(), terminator) == 0) {
      i += terminator.size();
      ends = true;
    }
    if (ends) {
      std::string statement = Normalise(current);
      current.clear();
      if (statement.empty()) continue;
      if (StartsWithWord(statement, "SET")) {
        std::string rest = Normalise(statement.substr(3));
        if (StartsWithWord(rest, "TERM")) {
          std::string next = Normalise(rest.substr(4));
          if (!next.empty()) terminator = next;
        }
      }
      if (!IsSessionCommand(statement)) AddStatement(statement, statements);
      continue;
    }
    current += c;
    ++i;
  }
  std::string last = Normalise(current);
  if (!last.empty() && !IsSessionCommand(last)) AddStatement(last, statements);
  return statements;
}

std::string RepairExtract(const std::string& text, size_t* repaired) {
  std::string out;
  std::string terminator = ";";
  size_t count = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    bool last = end == std::string::npos;
    if (last) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    std::string plain = Normalise(line);
    if (StartsWithWord(plain, "SET") && StartsWithWord(Normalise(plain.substr(3)), "TERM")) {
      // "SET TERM ^ ;": the new terminator, then the old one.
      std::string rest = Normalise(Normalise(plain.substr(3)).substr(4));
      size_t blank = rest.find(' ');
      if (blank != std::string::npos) terminator = rest.substr(0, blank);
    } else {
      // A "--" outside quotes on this line.
      char quote = 0;
      size_t dashes = std::string::npos;
      for (size_t k = 0; k + 1 < line.size(); ++k) {
        char c = line[k];
        if (quote != 0) {
          if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
          quote = c;
        } else if (c == '-' && line[k + 1] == '-') {
          dashes = k;
          break;
        }
      }
      if (dashes != std::string::npos && EndsDefinition(text, end)) {
        std::string comment = line.substr(dashes);
        if (EndsWithTerminator(comment, terminator)) {
          line = line.substr(0, dashes) + comment + "\n" + terminator;
          ++count;
        }
      }
    }
    out += line;
    if (!last) out += '\n';
  }
  if (repaired != nullptr) *repaired = count;
  return out;
}

std::vector<std::string> CatalogFacts(const std::string& database,
                                      const ExtractOptions& options) {
  // The segment list is built here, not in isql's LIST, so that the order
  // of the columns is the index's own.
  const std::string select =
      "select iif(i.rdb$index_name starting with 'RDB$', "
      "'ALTER INDEX <generated> ON ' || trim(i.rdb$relation_name) || ' (' || "
      "coalesce((select list(trim(s.rdb$field_name), ', ') from "
      "(select rdb$field_name from rdb$index_segments s2 "
      "where s2.rdb$index_name = i.rdb$index_name "
      "order by s2.rdb$field_position) s), "
      "'COMPUTED BY ' || cast(i.rdb$expression_source as varchar(8000))) || ')', "
      "'ALTER INDEX ' || trim(i.rdb$index_name)) || ' INACTIVE' "
      "from rdb$indices i where i.rdb$index_inactive = 1 "
      "and coalesce(i.rdb$system_flag, 0) = 0 order by 1";
  std::vector<std::string> facts =
      QueryColumn(database, select, 0, options.user, options.password);
  for (std::string& fact : facts) fact = Normalise(fact);
  return facts;
}

std::string ExtractText(const std::string& database,
                        const ExtractOptions& options) {
  std::vector<std::string> args = {"-x", "-nodbtriggers"};
  std::vector<std::string> connection = ConnectionArgs(options);
  args.insert(args.end(), connection.begin(), connection.end());
  args.push_back(database);
  std::vector<std::string> env = IsqlEnvironment(options);
  for (const std::string& entry : EngineEnvironmentFor(database)) env.push_back(entry);
  ProgramResult result = RunProgram(IBTEST_ISQL, args, env);
  if (result.exit_code != 0 || !result.err.empty()) {
    throw std::runtime_error("isql -x on " + database + " failed: " +
                             Describe(result));
  }
  return result.out;
}

std::vector<std::string> ExtractMetadata(const std::string& database,
                                         const ExtractOptions& options) {
  std::vector<std::string> statements = SplitExtract(ExtractText(database, options));
  std::vector<std::string> facts = CatalogFacts(database, options);
  statements.insert(statements.end(), facts.begin(), facts.end());
  return statements;
}

std::string LoadableExtract(const std::string& database,
                            const ExtractOptions& options, size_t* repaired) {
  std::string script = RepairExtract(ExtractText(database, options), repaired);
  // isql -x commits each section as a whole; the server refuses some such
  // commits ("cannot delete DOMAIN RDB$n": a procedure's body given to it
  // in the same transaction as one that uses its outputs). One commit per
  // statement builds the same metadata.
  const std::string off = "\nSET AUTODDL OFF;";
  for (size_t at = script.find(off); at != std::string::npos; at = script.find(off, at)) {
    script.replace(at, off.size(), "\nSET AUTODDL ON;");
  }
  for (const std::string& fact : CatalogFacts(database, options)) {
    if (fact.find("<generated>") == std::string::npos) script += fact + ";\n";
  }
  return script + "COMMIT;\n";
}

ExtractDifference CompareExtracts(const std::vector<std::string>& before,
                                  const std::vector<std::string>& after) {
  std::map<std::string, long> balance;
  for (const std::string& s : before) ++balance[s];
  for (const std::string& s : after) --balance[s];
  ExtractDifference difference;
  // Walk each side in its own order, taking each statement as often as the
  // balance says it is missing (or extra).
  std::map<std::string, long> left = balance;
  for (const std::string& s : before) {
    auto it = left.find(s);
    if (it->second > 0) {
      difference.missing.push_back(s);
      --it->second;
    }
  }
  for (const std::string& s : after) {
    auto it = left.find(s);
    if (it->second < 0) {
      difference.extra.push_back(s);
      ++it->second;
    }
  }
  return difference;
}

std::string DescribeDifference(const ExtractDifference& difference, size_t shown) {
  std::string text;
  auto list = [&](const char* what, const std::vector<std::string>& statements) {
    text += std::to_string(statements.size()) + " statements " + what;
    text += statements.empty() ? "\n" : ":\n";
    for (size_t i = 0; i < statements.size() && i < shown; ++i) {
      text += "  " + Cut(statements[i]) + "\n";
    }
    if (statements.size() > shown) {
      text += "  ... (" + std::to_string(statements.size() - shown) + " more)\n";
    }
  };
  list("missing (before, not after)", difference.missing);
  list("extra (after, not before)", difference.extra);
  return text;
}

::testing::AssertionResult SameMetadata(const std::vector<std::string>& before,
                                        const std::vector<std::string>& after) {
  ExtractDifference difference = CompareExtracts(before, after);
  if (difference.Same()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the metadata differ:\n"
                                       << DescribeDifference(difference);
}

std::string DatabaseFromExtract(const std::string& extract, int dialect,
                                const ExtractOptions& options,
                                const std::string& default_charset) {
  if (dialect < 1 || dialect > 3) {
    throw std::invalid_argument("SQL dialect must be 1, 2 or 3, not " +
                                std::to_string(dialect));
  }
  static unsigned long next_number = 0;
  static std::mutex* mutex = new std::mutex;
  unsigned long number;
  {
    std::lock_guard<std::mutex> lock(*mutex);
    number = next_number++;
  }
  const std::string path = TempPath("from-extract-" + std::to_string(number) + ".fdb");
  std::string create = "create database " + QuoteSqlString(path) + " page_size 8192";
  if (!default_charset.empty()) create += " default character set " + default_charset;
  create += ";\ncommit;\n";
  std::vector<std::string> args = {"-q", "-bail", "-sqldialect", std::to_string(dialect)};
  std::vector<std::string> connection = ConnectionArgs(options);
  args.insert(args.end(), connection.begin(), connection.end());
  ProgramResult created =
      RunProgramWithInput(IBTEST_ISQL, args, create, IsqlEnvironment(options));
  if (created.exit_code != 0 || !created.err.empty()) {
    throw std::runtime_error("cannot create " + path + ": " + Describe(created));
  }
  // Asynchronous writes: a load takes a fraction of the time, and the
  // database need not survive a power cut.
  std::vector<std::string> gfix = {"-write", "async"};
  if (!options.user.empty()) gfix.insert(gfix.end(), {"-user", options.user});
  if (!options.password.empty()) gfix.insert(gfix.end(), {"-password", options.password});
  gfix.push_back(path);
  ProgramResult async = RunProgram(IBTEST_GFIX, gfix, IsqlEnvironment(options));
  if (async.exit_code != 0 || !async.err.empty()) {
    throw std::runtime_error("gfix -write async " + path + " failed: " + async.out +
                             async.err);
  }
  // The extract goes through a file, as a DBA would run it (-i), so that
  // isql reports failures with their line numbers.
  const std::string script = path + ".sql";
  {
    std::ofstream out(script, std::ios::binary);
    out << extract;
    if (!out.flush()) throw std::runtime_error("cannot write " + script);
  }
  args.insert(args.end(), {"-i", script, path});
  ProgramResult loaded = RunProgram(IBTEST_ISQL, args, IsqlEnvironment(options));
  if (loaded.exit_code != 0 || !loaded.err.empty()) {
    throw std::runtime_error("isql -bail stopped loading the extract into " + path +
                             ": " + Describe(loaded));
  }
  return path;
}

}  // namespace ibtest
