#include "recreate/replay_guards.h"

#include <cctype>
#include <cstddef>
#include <optional>

namespace mdprune {
namespace {

constexpr std::size_t kPieceLetters = 8000;

std::string Quoted(const std::string& piece) {
  std::string text = "'";
  for (char c : piece) {
    text += c;
    if (c == '\'') text += '\'';
  }
  return text + "'";
}

// Reads the statements this file's caller writes (see definition_reader.cc):
// words, names as written (quoted on dialect 3, "" for a quote), lists in
// parentheses.
class Reader {
 public:
  explicit Reader(const std::string& text) : text_(text) {}

  // Passes over blanks and comments: a check's source, as the catalog
  // holds it, may begin with one.
  void Blanks() {
    while (at_ < text_.size()) {
      if (std::isspace(static_cast<unsigned char>(text_[at_]))) {
        ++at_;
      } else if (text_.compare(at_, 2, "/*") == 0) {
        const std::size_t end = text_.find("*/", at_ + 2);
        at_ = end == std::string::npos ? text_.size() : end + 2;
      } else if (text_.compare(at_, 2, "--") == 0) {
        const std::size_t end = text_.find('\n', at_);
        at_ = end == std::string::npos ? text_.size() : end + 1;
      } else {
        return;
      }
    }
  }

  // Takes `word` (letters in any case) when it comes next, as a whole word.
  bool Word(const char* word) {
    Blanks();
    std::size_t i = at_;
    for (const char* w = word; *w != '\0'; ++w, ++i) {
      if (i >= text_.size() ||
          std::toupper(static_cast<unsigned char>(text_[i])) != static_cast<unsigned char>(*w)) {
        return false;
      }
    }
    if (i < text_.size() && IsNameLetter(text_[i])) return false;
    at_ = i;
    return true;
  }

  // Takes the words of `words`, all of them or none.
  bool Words(std::initializer_list<const char*> words) {
    const std::size_t start = at_;
    for (const char* word : words) {
      if (!Word(word)) {
        at_ = start;
        return false;
      }
    }
    return true;
  }

  // The next name as the catalog holds it: a quoted one without its quotes,
  // an unquoted one in upper case (as the server takes it).
  std::optional<std::string> Name() {
    Blanks();
    std::string name;
    if (at_ < text_.size() && text_[at_] == '"') {
      for (++at_; at_ < text_.size(); ++at_) {
        if (text_[at_] != '"') {
          name += text_[at_];
        } else if (at_ + 1 < text_.size() && text_[at_ + 1] == '"') {
          name += '"';
          ++at_;
        } else {
          ++at_;
          return name;
        }
      }
      return std::nullopt;
    }
    while (at_ < text_.size() && IsNameLetter(text_[at_])) {
      name += static_cast<char>(std::toupper(static_cast<unsigned char>(text_[at_++])));
    }
    if (name.empty()) return std::nullopt;
    return name;
  }

  // A list "(A, B, ...)" of names.
  std::optional<std::vector<std::string>> Names() {
    Blanks();
    if (at_ >= text_.size() || text_[at_] != '(') return std::nullopt;
    ++at_;
    std::vector<std::string> names;
    while (true) {
      std::optional<std::string> name = Name();
      if (!name) return std::nullopt;
      names.push_back(*name);
      Blanks();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == ')') {
        ++at_;
        return names;
      }
      return std::nullopt;
    }
  }

  // The text after the one blank that comes next, as it is.
  std::string Rest() const {
    return text_.substr(at_ < text_.size() && text_[at_] == ' ' ? at_ + 1 : at_);
  }

 private:
  static bool IsNameLetter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
  }

  const std::string& text_;
  std::size_t at_ = 0;
};

// What decides whether a statement runs: the query's rows, or their lack.
struct Guard {
  std::string query;
  bool when_absent = true;
  // An equal object stands for this one (a constraint the server named):
  // where the script holds several alike, each counts those before it.
  bool by_equal = false;
};

std::string Named(const char* table, const char* column, const std::string& name,
                  const char* more = "") {
  return std::string("SELECT 1 FROM ") + table + " WHERE " + column + " = " +
         TextExpression(name) + more;
}

// The index of constraint C holds exactly `columns`, in their order.
std::string SameColumns(const std::vector<std::string>& columns) {
  std::string text =
      "(SELECT COUNT(*) FROM RDB$INDEX_SEGMENTS S WHERE S.RDB$INDEX_NAME = C.RDB$INDEX_NAME) = " +
      std::to_string(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    text += " AND EXISTS(SELECT 1 FROM RDB$INDEX_SEGMENTS S WHERE S.RDB$INDEX_NAME = "
            "C.RDB$INDEX_NAME AND S.RDB$FIELD_NAME = " +
            TextExpression(columns[i]) + " AND S.RDB$FIELD_POSITION = " + std::to_string(i) +
            ")";
  }
  return text;
}

// The guard of "ALTER TABLE t ADD ...", read from after ADD.
std::optional<Guard> AddGuard(const std::string& table, Reader& in) {
  // A check's source as the catalog holds it: everything after "ADD ".
  const std::string source = in.Rest();
  const std::string on_table =
      "SELECT 1 FROM RDB$RELATION_CONSTRAINTS C WHERE C.RDB$RELATION_NAME = " +
      TextExpression(table);
  if (in.Word("CONSTRAINT")) {
    std::optional<std::string> name = in.Name();
    if (!name) return std::nullopt;
    return Guard{Named("RDB$RELATION_CONSTRAINTS", "RDB$CONSTRAINT_NAME", *name)};
  }
  // A constraint the server named: an equal one on the table that the
  // server named too stands for it. One named by its user (re-created
  // before it, or never dropped) is another constraint, however alike.
  const std::string server_named =
      on_table + " AND TRIM(C.RDB$CONSTRAINT_NAME) SIMILAR TO 'INTEG\\_[0-9]+' ESCAPE '\\'";
  if (in.Word("CHECK")) {
    return Guard{server_named +
                 " AND C.RDB$CONSTRAINT_TYPE = 'CHECK' AND EXISTS(SELECT 1 FROM "
                 "RDB$CHECK_CONSTRAINTS K JOIN RDB$TRIGGERS G ON G.RDB$TRIGGER_NAME = "
                 "K.RDB$TRIGGER_NAME WHERE K.RDB$CONSTRAINT_NAME = C.RDB$CONSTRAINT_NAME AND "
                 "G.RDB$TRIGGER_SOURCE = " +
                 TextExpression(source) + ")", true, true};
  }
  // A table has one primary key: any stands for it.
  if (in.Words({"PRIMARY", "KEY"})) {
    return Guard{on_table + " AND C.RDB$CONSTRAINT_TYPE = 'PRIMARY KEY'", true, true};
  }
  if (in.Word("UNIQUE")) {
    std::optional<std::vector<std::string>> columns = in.Names();
    if (!columns) return std::nullopt;
    return Guard{server_named + " AND C.RDB$CONSTRAINT_TYPE = 'UNIQUE' AND " +
                     SameColumns(*columns),
                 true, true};
  }
  if (in.Words({"FOREIGN", "KEY"})) {
    std::optional<std::vector<std::string>> columns = in.Names();
    if (!columns || !in.Word("REFERENCES")) return std::nullopt;
    std::optional<std::string> referenced = in.Name();
    if (!referenced) return std::nullopt;
    return Guard{server_named + " AND C.RDB$CONSTRAINT_TYPE = 'FOREIGN KEY' AND " +
                 SameColumns(*columns) +
                 " AND EXISTS(SELECT 1 FROM RDB$REF_CONSTRAINTS R JOIN "
                 "RDB$RELATION_CONSTRAINTS U ON U.RDB$CONSTRAINT_NAME = R.RDB$CONST_NAME_UQ "
                 "WHERE R.RDB$CONSTRAINT_NAME = C.RDB$CONSTRAINT_NAME AND U.RDB$RELATION_NAME = " +
                 TextExpression(*referenced) + ")", true, true};
  }
  // A computed column.
  std::optional<std::string> column = in.Name();
  if (!column) return std::nullopt;
  return Guard{"SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = " +
               TextExpression(table) + " AND RDB$FIELD_NAME = " + TextExpression(*column)};
}

// The guard of a statement that creates something; none for one that can
// run again as it is.
std::optional<Guard> GuardOf(const std::string& text) {
  Reader in(text);
  const char* const kPackaged = " AND RDB$PACKAGE_NAME IS NULL";
  std::optional<std::string> name;
  auto named = [&](const char* table, const char* column, const char* more = "") {
    name = in.Name();
    return name ? std::optional<Guard>(Guard{Named(table, column, *name, more)}) : std::nullopt;
  };
  if (in.Word("CREATE")) {
    if (in.Word("VIEW")) return named("RDB$RELATIONS", "RDB$RELATION_NAME");
    if (in.Word("TRIGGER")) return named("RDB$TRIGGERS", "RDB$TRIGGER_NAME");
    if (in.Word("PROCEDURE")) return named("RDB$PROCEDURES", "RDB$PROCEDURE_NAME", kPackaged);
    if (in.Word("FUNCTION")) return named("RDB$FUNCTIONS", "RDB$FUNCTION_NAME", kPackaged);
    if (in.Words({"PACKAGE", "BODY"})) {
      return named("RDB$PACKAGES", "RDB$PACKAGE_NAME",
                   " AND RDB$PACKAGE_BODY_SOURCE IS NOT NULL");
    }
    if (in.Word("PACKAGE")) return named("RDB$PACKAGES", "RDB$PACKAGE_NAME");
    if (in.Word("EXCEPTION")) return named("RDB$EXCEPTIONS", "RDB$EXCEPTION_NAME");
    in.Word("UNIQUE");
    in.Word("DESCENDING");
    if (in.Word("INDEX")) return named("RDB$INDICES", "RDB$INDEX_NAME");
    return std::nullopt;
  }
  if (in.Words({"DECLARE", "EXTERNAL", "FUNCTION"})) {
    return named("RDB$FUNCTIONS", "RDB$FUNCTION_NAME", kPackaged);
  }
  // The bodies of routines created empty: only while they are (the source
  // the server keeps of "AS\nBEGIN END").
  if (in.Words({"ALTER", "PROCEDURE"})) {
    std::optional<Guard> guard =
        named("RDB$PROCEDURES", "RDB$PROCEDURE_NAME",
              " AND RDB$PACKAGE_NAME IS NULL AND (RDB$PROCEDURE_SOURCE = 'BEGIN END' OR "
              "RDB$PROCEDURE_SOURCE = 'BEGIN SUSPEND; END')");
    if (guard) guard->when_absent = false;
    return guard;
  }
  if (in.Words({"ALTER", "FUNCTION"})) {
    std::optional<Guard> guard =
        named("RDB$FUNCTIONS", "RDB$FUNCTION_NAME",
              " AND RDB$PACKAGE_NAME IS NULL AND RDB$FUNCTION_SOURCE = 'BEGIN END'");
    if (guard) guard->when_absent = false;
    return guard;
  }
  if (in.Words({"ALTER", "TABLE"})) {
    std::optional<std::string> table = in.Name();
    if (!table || !in.Word("ADD")) return std::nullopt;
    return AddGuard(*table, in);
  }
  return std::nullopt;
}

}  // namespace

std::string TextExpression(const std::string& text) {
  std::vector<std::string> pieces(1);
  std::size_t letters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool letter_starts = (c & 0xC0) != 0x80;
    // Cut between "*" and "/", and before a letter once a piece is full.
    const bool cut = (c == '/' && i > 0 && text[i - 1] == '*') ||
                     (letter_starts && letters == kPieceLetters);
    if (cut) {
      pieces.emplace_back();
      letters = 0;
    }
    pieces.back() += text[i];
    if (letter_starts) ++letters;
  }
  std::string expression;
  // Literals joined are a VARCHAR, of at most 32765 bytes: a longer text
  // needs a BLOB, which EXECUTE STATEMENT takes as well.
  if (text.size() > kPieceLetters) expression = "CAST('' AS BLOB SUB_TYPE TEXT) || ";
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) expression += " || ";
    expression += Quoted(pieces[i]);
  }
  return expression;
}

std::vector<ScriptStatement> ReplaySafe(const ScriptStatement& statement,
                                        std::size_t alike_before) {
  const std::optional<Guard> guard = GuardOf(statement.text);
  if (!guard && statement.text.find("*/") == std::string::npos) {
    return {statement, {"COMMIT WORK", statement.psql}};
  }
  std::string block = "EXECUTE BLOCK AS\nBEGIN\n";
  if (guard && guard->by_equal && alike_before > 0) {
    // The one after `alike_before` equal ones: it runs while no more than
    // they stand.
    const std::string count = "SELECT COUNT(*)" + guard->query.substr(std::string("SELECT 1").size());
    block += "  IF ((" + count + ") <= " + std::to_string(alike_before) + ") THEN\n";
  } else if (guard) {
    block += std::string("  IF (") + (guard->when_absent ? "NOT " : "") + "EXISTS(" +
             guard->query + ")) THEN\n";
  }
  block += "  EXECUTE STATEMENT " + TextExpression(statement.text) + ";\nEND";
  return {{block, true}, {"COMMIT WORK", true}};
}

}  // namespace mdprune
