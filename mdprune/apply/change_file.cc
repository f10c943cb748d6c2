#include "apply/change_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace mdprune {
namespace {

std::runtime_error FileError(const std::string& path, const std::string& what) {
  return std::runtime_error("change file " + path + ": " + what);
}

std::runtime_error LineError(const std::string& path, int line, const std::string& what) {
  return std::runtime_error("change file " + path + ", line " + std::to_string(line) +
                            ": " + what);
}

// Closes the descriptor on every way out.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() { ::close(fd_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::string TooLarge() {
  return "larger than " + std::to_string(kLargestChangeFile >> 20) +
         " MiB; a change file is read whole";
}

int LineAt(const std::string& text, std::size_t offset) {
  int line = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') ++line;
  }
  return line;
}

// The offset of the first byte that is not part of well-formed UTF-8 (an
// overlong form, a surrogate, a code point above U+10FFFF, a sequence cut
// short) or that is NUL, or npos. A NUL is well-formed, but the client
// library takes a statement's text up to its first NUL: the server would run
// less than the file says.
std::size_t FirstBadByte(const std::string& text, bool* is_nul) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char b = bytes[i];
    if (b == 0) {
      *is_nul = true;
      return i;
    }
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;   // overlong
      if (b == 0xED) high = 0x9F;  // surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;   // overlong
      if (b == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      *is_nul = false;
      return i;
    }
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char next = i + k < size ? bytes[i + k] : 0;
      const unsigned char min = k == 1 ? low : 0x80;
      const unsigned char max = k == 1 ? high : 0xBF;
      if (next < min || next > max) {
        // The sequence that this lead byte opens is the bad one.
        *is_nul = false;
        return i;
      }
    }
    i += length;
  }
  return std::string::npos;
}

// `text` without each CR that comes right before an LF: isql reads its
// script line by line and sends the lines without their ends, so a CR LF
// file makes the same statements (and stored sources) as an LF one.
std::string WithoutCrBeforeLf(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A byte of an unquoted name or keyword.
bool IsWordByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '$';
}

std::string Upper(std::string word) {
  for (char& c : word) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return word;
}

// Whether `word` (upper case) is `keyword` or isql's abbreviation of it:
// at least its first `shortest` letters.
bool Abbreviates(const std::string& word, const std::string& keyword, std::size_t shortest) {
  return word.size() >= shortest && word.size() <= keyword.size() &&
         keyword.compare(0, word.size(), word) == 0;
}

bool Is(const std::string& word, const std::string& keyword) { return word == keyword; }

// The first words of a statement's text, each upper-cased, and where the
// text goes on after each. Blanks and comments before and between them are
// skipped; the words end at the first byte that is not part of a word (a
// quote, a bracket, a terminator's character).
struct Words {
  std::vector<std::string> words;
  std::vector<std::size_t> ends;
  // Whether nothing but blanks and comments follows the last word read.
  bool at_end = false;

  Words(const std::string& text, std::size_t count) {
    std::size_t i = 0;
    while (words.size() < count) {
      i = SkipBlanksAndComments(text, i);
      const std::size_t begin = i;
      while (i < text.size() && IsWordByte(text[i])) ++i;
      if (i == begin) {
        at_end = i == text.size();
        break;
      }
      words.push_back(Upper(text.substr(begin, i - begin)));
      ends.push_back(i);
    }
  }

  // The word at `index`, or an empty text past the last one.
  const std::string& operator[](std::size_t index) const {
    static const std::string none;
    return index < words.size() ? words[index] : none;
  }

  static std::size_t SkipBlanksAndComments(const std::string& text, std::size_t i) {
    // The statement's comments are complete: the splitter read them.
    while (i < text.size()) {
      if (IsBlank(text[i])) {
        ++i;
      } else if (text.compare(i, 2, "--") == 0) {
        const std::size_t end = text.find('\n', i);
        i = end == std::string::npos ? text.size() : end + 1;
      } else if (text.compare(i, 2, "/*") == 0) {
        const std::size_t end = text.find("*/", i + 2);
        i = end == std::string::npos ? text.size() : end + 2;
      } else {
        break;
      }
    }
    return i;
  }
};

// What a statement is to the run.
enum class Kind {
  kStatement,     // run by the server
  kDisplay,       // an isql command that changes only what isql shows: dropped
  kTerminator,    // SET TERM
  kTransaction,   // refused
  kConnection,    // refused
  kNotCarriedOut, // an isql command that the run cannot carry out: refused
  kUnknownSet     // refused
};

struct Verdict {
  Kind kind;
  // The statement's name in a refusal.
  std::string name;
};

struct SetOption {
  const char* keyword;
  // isql's shortest abbreviation, in letters; 0 for the whole keyword.
  std::size_t shortest;
  Kind kind;
  const char* name;
};

// isql's SET commands (as "help set" and its list of valid options name
// them, the capitals in "AUTOddl" giving the shortest abbreviation) and the
// SET statements of the server's SQL. Of the server's, only SET GENERATOR
// and SET STATISTICS change the database's content; the others set up the
// session.
const SetOption kSetOptions[] = {
    {"TERMINATOR", 4, Kind::kTerminator, "SET TERM"},

    {"AUTODDL", 4, Kind::kTransaction, "SET AUTODDL"},
    {"TRANSACTION", 5, Kind::kTransaction, "SET TRANSACTION"},
    {"KEEP_TRAN_PARAMS", 9, Kind::kTransaction, "SET KEEP_TRAN_PARAMS"},

    {"NAMES", 0, Kind::kConnection, "SET NAMES"},
    {"SQL", 0, Kind::kConnection, "SET SQL DIALECT"},
    {"ROLE", 0, Kind::kConnection, "SET ROLE"},
    {"TRUSTED", 0, Kind::kConnection, "SET TRUSTED ROLE"},
    {"BIND", 0, Kind::kConnection, "SET BIND"},
    {"DECFLOAT", 0, Kind::kConnection, "SET DECFLOAT"},
    {"SESSION", 0, Kind::kConnection, "SET SESSION"},
    {"STATEMENT", 0, Kind::kConnection, "SET STATEMENT TIMEOUT"},
    {"OPTIMIZE", 0, Kind::kConnection, "SET OPTIMIZE"},

    // PLANONLY makes isql prepare statements without running them, and
    // LOCAL_TIMEOUT cancels the next one after a time; BULK_INSERT reads
    // rows from the lines after it; AUTOTERM lets isql find where a
    // statement ends by itself. The run would run a different script.
    {"PLANONLY", 0, Kind::kNotCarriedOut, "SET PLANONLY"},
    {"LOCAL_TIMEOUT", 0, Kind::kNotCarriedOut, "SET LOCAL_TIMEOUT"},
    {"BULK_INSERT", 0, Kind::kNotCarriedOut, "SET BULK_INSERT"},
    {"AUTOTERM", 0, Kind::kNotCarriedOut, "SET AUTOTERM"},

    {"GENERATOR", 0, Kind::kStatement, ""},
    {"STATISTICS", 0, Kind::kStatement, ""},

    // What isql shows and how; BAIL too, since the run ends at the first
    // failed statement whatever it says. (TIME ZONE is taken apart below.)
    {"BLOBDISPLAY", 4, Kind::kDisplay, ""},
    {"BAIL", 0, Kind::kDisplay, ""},
    {"COUNT", 0, Kind::kDisplay, ""},
    {"ECHO", 0, Kind::kDisplay, ""},
    {"EXPLAIN", 0, Kind::kDisplay, ""},
    {"HEADING", 0, Kind::kDisplay, ""},
    {"LIST", 0, Kind::kDisplay, ""},
    {"MAXROWS", 0, Kind::kDisplay, ""},
    {"ROWCOUNT", 0, Kind::kDisplay, ""},
    {"PLAN", 0, Kind::kDisplay, ""},
    {"SQLDA_DISPLAY", 0, Kind::kDisplay, ""},
    {"STATS", 4, Kind::kDisplay, ""},
    {"TIME", 0, Kind::kDisplay, ""},
    {"WARNINGS", 7, Kind::kDisplay, ""},
    {"WNG", 0, Kind::kDisplay, ""},
    {"WIDTH", 0, Kind::kDisplay, ""},
    {"PER_TABLE_STATS", 0, Kind::kDisplay, ""},
    {"EXEC_PATH_DISPLAY", 0, Kind::kDisplay, ""},
};

// isql's other commands that are not SQL, and the statements of the
// server's SQL that act on the transaction or the connection.
Verdict Classify(const Words& w) {
  const std::string& first = w[0];
  if (Is(first, "COMMIT")) return {Kind::kTransaction, "COMMIT"};
  if (Is(first, "ROLLBACK")) {
    // ROLLBACK [WORK] TO [SAVEPOINT] name
    const bool to = Is(w[1], "TO") || (Is(w[1], "WORK") && Is(w[2], "TO"));
    return {Kind::kTransaction, to ? "ROLLBACK TO" : "ROLLBACK"};
  }
  if (Is(first, "SAVEPOINT")) return {Kind::kTransaction, "SAVEPOINT"};
  if (Is(first, "RELEASE")) return {Kind::kTransaction, "RELEASE SAVEPOINT"};
  // isql's EXIT commits, QUIT rolls back.
  if (Is(first, "EXIT")) return {Kind::kTransaction, "EXIT"};
  if (Is(first, "QUIT")) return {Kind::kTransaction, "QUIT"};

  if (Is(first, "CONNECT")) return {Kind::kConnection, "CONNECT"};
  // CREATE SCHEMA is CREATE DATABASE to Firebird 3, 4 and 5.
  if (Is(first, "CREATE") && (Is(w[1], "DATABASE") || Is(w[1], "SCHEMA"))) {
    return {Kind::kConnection, "CREATE " + w[1]};
  }
  if (Is(first, "DROP") && Is(w[1], "DATABASE")) return {Kind::kConnection, "DROP DATABASE"};
  if (Is(first, "ALTER") && Is(w[1], "SESSION")) return {Kind::kConnection, "ALTER SESSION"};

  if (Abbreviates(first, "INPUT", 2)) return {Kind::kNotCarriedOut, "INPUT"};
  if (Abbreviates(first, "OUTPUT", 3)) return {Kind::kNotCarriedOut, "OUTPUT"};
  for (const char* command : {"SHELL", "EDIT", "BLOBDUMP", "BLOBVIEW"}) {
    if (Is(first, command)) return {Kind::kNotCarriedOut, command};
  }
  if (Is(first, "SHOW") || Is(first, "HELP")) return {Kind::kDisplay, ""};

  if (!Is(first, "SET")) return {Kind::kStatement, ""};
  // SET alone makes isql list its settings.
  if (w.words.size() == 1 && w.at_end) return {Kind::kDisplay, ""};
  const std::string& option = w[1];
  // SET TIME ZONE is the server's (it sets the session's time zone); SET
  // TIME alone is isql's.
  if (Is(option, "TIME") && Is(w[2], "ZONE")) return {Kind::kConnection, "SET TIME ZONE"};
  for (const SetOption& known : kSetOptions) {
    const std::string keyword = known.keyword;
    if (Abbreviates(option, keyword, known.shortest ? known.shortest : keyword.size())) {
      return {known.kind, known.name};
    }
  }
  return {Kind::kUnknownSet, ""};
}

// The splitter: one pass over the file's text, keeping the line of the
// byte it is at.
class Splitter {
 public:
  Splitter(const std::string& path, const std::string& text) : path_(path), text_(text) {}

  std::vector<ChangeFile::Statement> Split() {
    // A byte-order mark is no part of the first statement.
    if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
    while (pos_ < text_.size()) {
      // The terminator first: it holds none of - * / ' ", so it cannot be
      // the start of a comment or a quote; a q starting it is taken for
      // the terminator, as isql takes it.
      if (text_.compare(pos_, terminator_.size(), terminator_) == 0) {
        // Nothing before it but blanks and comments: an empty statement,
        // which isql skips too. (The end is taken first: a SET TERM that
        // ends here changes the terminator.)
        const std::size_t end = pos_ + terminator_.size();
        if (start_ != std::string::npos) EndStatement();
        MoveTo(end);
        continue;
      }
      const char c = text_[pos_];
      if (IsBlank(c)) {
        MoveTo(pos_ + 1);
      } else if (text_.compare(pos_, 2, "--") == 0) {
        const std::size_t end = text_.find('\n', pos_);
        MoveTo(end == std::string::npos ? text_.size() : end + 1);
      } else if (text_.compare(pos_, 2, "/*") == 0) {
        const std::size_t end = text_.find("*/", pos_ + 2);
        if (end == std::string::npos) throw LineError(path_, line_, "unterminated comment");
        MoveTo(end + 2);
      } else {
        if (start_ == std::string::npos) {
          start_ = pos_;
          start_line_ = line_;
        }
        if (c == '\'') {
          SkipQuoted('\'', "unterminated string");
        } else if (c == '"') {
          SkipQuoted('"', "unterminated quoted identifier");
        } else if ((c == 'q' || c == 'Q') && pos_ + 1 < text_.size() &&
                   text_[pos_ + 1] == '\'' && (pos_ == 0 || !IsWordByte(text_[pos_ - 1]))) {
          SkipAlternativeString();
        } else {
          MoveTo(pos_ + 1);
        }
      }
    }
    if (start_ != std::string::npos) {
      throw LineError(path_, start_line_,
                      "the last statement does not end with the terminator " + terminator_);
    }
    return std::move(statements_);
  }

 private:
  // Moves to `pos`, counting the line ends passed.
  void MoveTo(std::size_t pos) {
    for (; pos_ < pos; ++pos_) {
      if (text_[pos_] == '\n') ++line_;
    }
  }

  // '...' or "...", a doubled quote standing for one (so that an
  // unterminated one is reported where it opens).
  void SkipQuoted(char quote, const char* unterminated) {
    const int line = line_;
    std::size_t i = pos_ + 1;
    for (;;) {
      const std::size_t end = text_.find(quote, i);
      if (end == std::string::npos) throw LineError(path_, line, unterminated);
      if (end + 1 < text_.size() && text_[end + 1] == quote) {
        i = end + 2;
        continue;
      }
      MoveTo(end + 1);
      return;
    }
  }

  // q'x...x' from the q: it ends at the first closing byte followed by a
  // quote, with no doubling inside.
  void SkipAlternativeString() {
    const int line = line_;
    if (pos_ + 2 >= text_.size()) throw LineError(path_, line, "unterminated string");
    const char open = text_[pos_ + 2];
    char close = open;
    switch (open) {
      case '(': close = ')'; break;
      case '[': close = ']'; break;
      case '{': close = '}'; break;
      case '<': close = '>'; break;
      default: break;
    }
    const char end_text[] = {close, '\'', '\0'};
    const std::size_t end = text_.find(end_text, pos_ + 3);
    if (end == std::string::npos) throw LineError(path_, line, "unterminated string");
    MoveTo(end + 2);
  }

  void EndStatement() {
    std::size_t end = pos_;
    while (end > start_ && IsBlank(text_[end - 1])) --end;
    std::string text = text_.substr(start_, end - start_);
    const int line = start_line_;
    start_ = std::string::npos;

    const Words words(text, 3);
    const Verdict verdict = Classify(words);
    switch (verdict.kind) {
      case Kind::kStatement:
        statements_.push_back({std::move(text), line});
        return;
      case Kind::kDisplay:
        return;
      case Kind::kTerminator:
        terminator_ = NewTerminator(text, words.ends[1], line);
        return;
      case Kind::kTransaction:
        throw LineError(path_, line,
                        verdict.name + " controls the transaction; the run commits or "
                                       "rolls back itself");
      case Kind::kConnection:
        throw LineError(path_, line,
                        verdict.name + " controls the connection; the run makes its "
                                       "connection itself");
      case Kind::kNotCarriedOut:
        throw LineError(path_, line,
                        verdict.name + " is a command of isql that the run does not carry out");
      case Kind::kUnknownSet:
        throw LineError(path_, line,
                        "SET " + OptionText(text, words) +
                            " is neither a statement that changes the database nor one of "
                            "isql's display settings");
    }
  }

  // SET TERM's new terminator: the next run of bytes up to a blank after the
  // TERM word.
  std::string NewTerminator(const std::string& text, std::size_t after_word, int line) const {
    std::size_t begin = Words::SkipBlanksAndComments(text, after_word);
    std::size_t end = begin;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    const std::string terminator = text.substr(begin, end - begin);
    if (terminator.empty()) throw LineError(path_, line, "SET TERM without a terminator");
    bool valid = terminator.size() <= kMaxTerminator;
    for (char c : terminator) {
      if (c < '!' || c > '~' || std::strchr("-*/'\"", c) != nullptr) valid = false;
    }
    if (!valid) {
      throw LineError(path_, line,
                      "SET TERM: invalid terminator " + terminator + " (one to " +
                          std::to_string(kMaxTerminator) +
                          " printable ASCII characters other than - * / ' \")");
    }
    return terminator;
  }

  // What follows SET in a statement that is no known SET: its next word, or
  // the bytes up to a blank.
  static std::string OptionText(const std::string& text, const Words& words) {
    if (!words[1].empty()) return words[1];
    std::size_t begin = Words::SkipBlanksAndComments(text, words.ends[0]);
    std::size_t end = begin;
    while (end < text.size() && !IsBlank(text[end])) ++end;
    return text.substr(begin, end - begin);
  }

  const std::string& path_;
  const std::string& text_;
  std::size_t pos_ = 0;
  int line_ = 1;
  std::string terminator_ = ";";
  // Where the statement being read begins (its first byte that is neither
  // blank nor comment), or npos between statements.
  std::size_t start_ = std::string::npos;
  int start_line_ = 0;
  std::vector<ChangeFile::Statement> statements_;
};

}  // namespace

ChangeFile ReadChangeFile(const std::string& path) {
  // Opened once, and without waiting: a FIFO at the path would otherwise
  // block the open until some writer comes (and a terminal must not become
  // the controlling one). Everything below looks at this open file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw FileError(path, std::string("cannot be read: ") + std::strerror(errno));
  OpenFile file(fd);
  struct stat info;
  if (::fstat(file.fd(), &info) != 0) {
    throw FileError(path, std::string("cannot be read: ") + std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) throw FileError(path, "not a regular file");
  if (static_cast<unsigned long long>(info.st_size) > kLargestChangeFile) {
    throw FileError(path, TooLarge());
  }

  // Up to one byte more than the largest file: a file that grew past the
  // limit after the check is refused too, without reading it all.
  std::string content(
      std::min(static_cast<std::size_t>(info.st_size), kLargestChangeFile) + 1, '\0');
  std::size_t size = 0;
  for (;;) {
    if (size == content.size()) {
      if (size > kLargestChangeFile) break;
      content.resize(std::min(content.size() * 2, kLargestChangeFile + 1));
    }
    const ssize_t count = ::read(file.fd(), &content[size], content.size() - size);
    if (count < 0) {
      if (errno == EINTR) continue;
      throw FileError(path, std::string("cannot be read: ") + std::strerror(errno));
    }
    if (count == 0) break;
    size += static_cast<std::size_t>(count);
  }
  if (size > kLargestChangeFile) throw FileError(path, TooLarge());
  content.resize(size);
  return SplitChangeFile(path, content);
}

ChangeFile SplitChangeFile(const std::string& path, const std::string& content) {
  bool is_nul = false;
  const std::size_t bad = FirstBadByte(content, &is_nul);
  if (bad != std::string::npos) {
    throw LineError(path, LineAt(content, bad), is_nul ? "a NUL byte" : "not valid UTF-8");
  }
  const std::string text = WithoutCrBeforeLf(content);
  ChangeFile file;
  file.path = path;
  file.statements = Splitter(path, text).Split();
  if (file.statements.empty()) throw FileError(path, "no statement");
  return file;
}

}  // namespace mdprune
