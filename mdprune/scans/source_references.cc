// The reading of a source text for the names it refers to: one pass over
// the bytes, through a stack of lexer levels. Level 0 reads the source;
// while it is inside a string literal, it hands the literal's content (its
// doubled quotes made single) on to level 1, which reads it as a text of
// its own, and so on. Nothing is copied: a literal's content reaches the
// next level as the spans of the source between its quotes, and the levels
// keep a few bytes of state each. Runs of bytes that change no state (the
// rest of a word, blanks, a comment's text, a literal's text up to its
// closing byte) are passed over in bulk; the state machine proper (Step)
// sees one byte at a time only where something may begin or end.

#include "scans/source_references.h"

#include <cstddef>
#include <cstring>

namespace mdprune {
namespace {

// Literals nested deeper than this are read as code of the deepest level
// (their quotes separate words): no real source nests them that deep, and
// the bound keeps the pass linear whatever the text (unterminated q'...'
// literals, which run to the end, could otherwise nest once per three
// bytes).
constexpr int kMaxDepth = 32;

enum ByteClass : unsigned char {
  kPlain,   // separates words and begins nothing
  kLetter,  // an ASCII letter: begins a name
  kWord,    // digit, "$", "_" or a byte above 127: continues a word only
  kMark,    // "-", "/", "'" or "\"": may begin a comment, literal or quoted name
};

struct ByteClasses {
  constexpr ByteClasses() : of() {
    for (int c = 0; c < 256; ++c) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
        of[c] = kLetter;
      } else if ((c >= '0' && c <= '9') || c == '$' || c == '_' || c >= 0x80) {
        // So that a name is never found inside a longer word, every byte
        // of a character outside ASCII continues one as well.
        of[c] = kWord;
      } else if (c == '-' || c == '/' || c == '\'' || c == '"') {
        of[c] = kMark;
      } else {
        of[c] = kPlain;
      }
    }
  }
  unsigned char of[256];
};

constexpr ByteClasses kClasses;

bool IsWordByte(unsigned char c) {
  return kClasses.of[c] == kLetter || kClasses.of[c] == kWord;
}

unsigned char AsciiUpper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// The byte that ends a q'...' literal opened by `start`.
unsigned char ClosingOf(unsigned char start) {
  switch (start) {
    case '(': return ')';
    case '[': return ']';
    case '{': return '}';
    case '<': return '>';
    default: return start;
  }
}

// The first `c` in [p, end), or end.
const unsigned char* Find(const unsigned char* p, const unsigned char* end,
                          unsigned char c) {
  const void* found = std::memchr(p, c, static_cast<std::size_t>(end - p));
  return found != nullptr ? static_cast<const unsigned char*>(found) : end;
}

// Reads text and tells `Sink` of the names: Start(quoted) when one begins,
// Chars(bytes, count) for its bytes (un-doubled, not yet upper-cased), End()
// when it ends; found() stops the reading. Only the deepest level in use
// can be inside a name, so one sink serves all levels.
template <class Sink>
class Lexer {
 public:
  Lexer(int dialect, Sink& sink) : quoted_names_(dialect != 1), sink_(sink) {}

  // Reads [p, end) as the next part of the text of level `depth`.
  void Run(int depth, const unsigned char* p, const unsigned char* end);
  // The text of level `depth` ends here (for level 0, the source ends).
  void Finish(int depth);

 private:
  enum Mode : unsigned char {
    kCode,
    kLineComment,
    kBlockComment,
    kString,          // '...', or "..." on dialect 1: content goes to the next level
    kAltStringStart,  // q' read: the next byte picks the closing one
    kAltString,       // q'x...x': content goes to the next level
    kQuotedName,      // "..." on dialect 3
  };
  enum Word : unsigned char {
    kNoWord,
    kName,   // a run of word bytes that started with a letter
    kOther,  // one that started with a digit, "$", "_" or a byte above 127
  };
  struct Level {
    Mode mode = kCode;
    Word word = kNoWord;
    // A byte read but not yet acted on, until the next one tells what it
    // is: in code "-", "/" (a comment?) or a lone "q" (a q'...' literal?);
    // in a block comment "*"; in a literal or quoted name its closing byte
    // (a doubled quote, or the end?).
    bool held = false;
    unsigned char held_byte = 0;
    unsigned char closing = 0;  // the closing byte of a literal or quoted name
  };

  void Step(int depth, unsigned char c);
  void Code(int depth, unsigned char c);
  void Open(int depth, Mode mode, unsigned char closing);
  void RunByte(int depth, unsigned char c) { Run(depth, &c, &c + 1); }
  void NameOf(unsigned char c) {
    sink_.Start(false);
    sink_.Chars(&c, 1);
  }

  const bool quoted_names_;
  Sink& sink_;
  Level levels_[kMaxDepth];
};

template <class Sink>
void Lexer<Sink>::Run(int depth, const unsigned char* p, const unsigned char* end) {
  Level& level = levels_[depth];
  while (p < end && !sink_.found()) {
    if (level.held) {
      Step(depth, *p++);
      continue;
    }
    const unsigned char* run = p;
    switch (level.mode) {
      case kCode:
        if (level.word == kNoWord) {
          while (p < end && kClasses.of[*p] == kPlain) ++p;
        } else {
          while (p < end && IsWordByte(*p)) ++p;
          if (level.word == kName && p > run) sink_.Chars(run, p - run);
        }
        break;
      case kLineComment:
        while (p < end && *p != '\n' && *p != '\r') ++p;
        break;
      case kBlockComment:
        p = Find(p, end, '*');
        break;
      case kString:
      case kAltString:
        p = Find(p, end, level.closing);
        if (p > run) Run(depth + 1, run, p);
        break;
      case kQuotedName:
        p = Find(p, end, '"');
        if (p > run) sink_.Chars(run, p - run);
        break;
      case kAltStringStart:
        break;
    }
    if (p < end) Step(depth, *p++);
  }
}

// The state machine, one byte at a time.
template <class Sink>
void Lexer<Sink>::Step(int depth, unsigned char c) {
  Level& level = levels_[depth];
  switch (level.mode) {
    case kCode:
      Code(depth, c);
      return;
    case kLineComment:
      // The server ends a line at a CR as well as at an LF.
      if (c == '\n' || c == '\r') level.mode = kCode;
      return;
    case kBlockComment:
      if (level.held && c == '/') {
        level.mode = kCode;
        level.held = false;
      } else {
        level.held = c == '*';
      }
      return;
    case kString:
      if (level.held) {
        level.held = false;
        if (c == level.closing) {
          RunByte(depth + 1, c);
          return;
        }
        Finish(depth + 1);
        level.mode = kCode;
        Code(depth, c);
        return;
      }
      if (c == level.closing) {
        level.held = true;
      } else {
        RunByte(depth + 1, c);
      }
      return;
    case kAltStringStart:
      Open(depth, kAltString, ClosingOf(c));
      return;
    case kAltString:
      if (level.held) {
        level.held = false;
        if (c == '\'') {
          Finish(depth + 1);
          level.mode = kCode;
          return;
        }
        RunByte(depth + 1, level.closing);
      }
      if (c == level.closing) {
        level.held = true;
      } else {
        RunByte(depth + 1, c);
      }
      return;
    case kQuotedName:
      if (level.held) {
        level.held = false;
        if (c == '"') {
          sink_.Chars(&c, 1);
          return;
        }
        sink_.End();
        level.mode = kCode;
        Code(depth, c);
        return;
      }
      if (c == '"') {
        level.held = true;
      } else {
        sink_.Chars(&c, 1);
      }
      return;
  }
}

template <class Sink>
void Lexer<Sink>::Code(int depth, unsigned char c) {
  Level& level = levels_[depth];
  if (level.held) {
    level.held = false;
    const unsigned char held = level.held_byte;
    if (held == '-') {
      if (c == '-') {
        level.mode = kLineComment;
        return;
      }
    } else if (held == '/') {
      if (c == '*') {
        level.mode = kBlockComment;
        return;
      }
    } else {  // a "q" that began a word
      if (c == '\'' && depth + 1 < kMaxDepth) {
        level.word = kNoWord;
        level.mode = kAltStringStart;
        return;
      }
      NameOf(held);
    }
  }
  if (IsWordByte(c)) {
    if (level.word == kName) {
      sink_.Chars(&c, 1);
    } else if (level.word == kNoWord) {
      if (kClasses.of[c] != kLetter) {
        level.word = kOther;
      } else {
        level.word = kName;
        if (c == 'q' || c == 'Q') {
          level.held = true;
          level.held_byte = c;
        } else {
          NameOf(c);
        }
      }
    }
    return;
  }
  if (level.word == kName) sink_.End();
  level.word = kNoWord;
  switch (c) {
    case '-':
    case '/':
      level.held = true;
      level.held_byte = c;
      break;
    case '\'':
      Open(depth, kString, c);
      break;
    case '"':
      if (quoted_names_) {
        level.mode = kQuotedName;
        sink_.Start(true);
      } else {
        Open(depth, kString, c);
      }
      break;
    default:
      break;
  }
}

template <class Sink>
void Lexer<Sink>::Open(int depth, Mode mode, unsigned char closing) {
  if (depth + 1 >= kMaxDepth) return;
  Level& level = levels_[depth];
  level.mode = mode;
  level.closing = closing;
  level.held = false;
  levels_[depth + 1] = Level();
}

template <class Sink>
void Lexer<Sink>::Finish(int depth) {
  Level& level = levels_[depth];
  switch (level.mode) {
    case kCode:
      if (level.held && level.word == kName) {
        NameOf(level.held_byte);
        sink_.End();
      } else if (level.word == kName) {
        sink_.End();
      }
      break;
    case kString:
      // Ended by its quote as the last byte, or unterminated: either way
      // its content runs to here.
      Finish(depth + 1);
      break;
    case kAltString:
      if (level.held) RunByte(depth + 1, level.closing);
      Finish(depth + 1);
      break;
    case kQuotedName:
      sink_.End();
      break;
    case kLineComment:
    case kBlockComment:
    case kAltStringStart:
      break;
  }
}

// Tells whether a name is `name`.
class Matcher {
 public:
  Matcher(const char* name, std::size_t length) : name_(name), length_(length) {}

  void Start(bool quoted) {
    quoted_ = quoted;
    matching_ = true;
    matched_ = 0;
  }
  void Chars(const unsigned char* p, std::size_t count) {
    if (!matching_) return;
    if (!quoted_) {
      // An unquoted name holds no blanks: it must fit, byte for byte.
      if (count > length_ - matched_) {
        matching_ = false;
        return;
      }
      for (std::size_t i = 0; i < count; ++i) {
        if (AsciiUpper(p[i]) != static_cast<unsigned char>(name_[matched_ + i])) {
          matching_ = false;
          return;
        }
      }
      matched_ += count;
      return;
    }
    // A quoted name may go on with blanks, which do not count.
    for (std::size_t i = 0; i < count; ++i) {
      if (matched_ < length_ && p[i] == static_cast<unsigned char>(name_[matched_])) {
        ++matched_;
      } else if (matched_ < length_ || p[i] != ' ') {
        matching_ = false;
        return;
      }
    }
  }
  void End() {
    if (matching_ && matched_ == length_) found_ = true;
  }
  bool found() const { return found_; }

 private:
  const char* const name_;
  const std::size_t length_;
  bool quoted_ = false;
  bool matching_ = false;
  std::size_t matched_ = 0;
  bool found_ = false;
};

// Passes each name on, built in one buffer.
class Collector {
 public:
  explicit Collector(const std::function<void(const std::string&)>& found)
      : found_(found) {}

  void Start(bool quoted) {
    quoted_ = quoted;
    name_.clear();
  }
  void Chars(const unsigned char* p, std::size_t count) {
    if (quoted_) {
      name_.append(reinterpret_cast<const char*>(p), count);
      return;
    }
    for (std::size_t i = 0; i < count; ++i) name_.push_back(static_cast<char>(AsciiUpper(p[i])));
  }
  void End() {
    if (quoted_) {
      std::size_t length = name_.size();
      while (length > 0 && name_[length - 1] == ' ') --length;
      name_.resize(length);
    }
    if (!name_.empty()) found_(name_);
  }
  bool found() const { return false; }

 private:
  const std::function<void(const std::string&)>& found_;
  bool quoted_ = false;
  std::string name_;
};

template <class Sink>
void Read(const std::string& source, int dialect, Sink& sink) {
  Lexer<Sink> lexer(dialect, sink);
  const unsigned char* begin = reinterpret_cast<const unsigned char*>(source.data());
  lexer.Run(0, begin, begin + source.size());
  if (!sink.found()) lexer.Finish(0);
}

}  // namespace

void ForEachReferencedName(const std::string& source, int dialect,
                           const std::function<void(const std::string&)>& found) {
  Collector collector(found);
  Read(source, dialect, collector);
}

bool RefersTo(const std::string& source, const std::string& name, int dialect) {
  std::size_t length = name.size();
  while (length > 0 && name[length - 1] == ' ') --length;
  if (length == 0) return false;
  Matcher matcher(name.data(), length);
  Read(source, dialect, matcher);
  return matcher.found();
}

}  // namespace mdprune
