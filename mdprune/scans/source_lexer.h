#ifndef MDPRUNE_SCANS_SOURCE_LEXER_H_
#define MDPRUNE_SCANS_SOURCE_LEXER_H_

// The lexer of PSQL and SQL source texts: where their names begin and end,
// past comments, through string literals. What a name means (its case,
// whether it counts) is not its business: it hands a name's bytes on as
// they stand and keeps none.
//
// The text is read the way the server's SQL lexer reads it. Names: an
// unquoted identifier is a run of word bytes (ASCII letters, digits, "$",
// "_" and, so that no name is found inside a longer word, every byte above
// 127) that starts with a letter; a run that starts with another word byte
// names nothing. On dialect 3 "..." is a quoted identifier, its doubled
// quotes made single. Anything else separates words. Comments: -- to the
// end of the line (at an LF or a CR), and /* ... */, not nested; an
// unterminated one runs to the end. String literals: '...', q'x...x' (x
// one byte; (, [, { and < close with their pair; an x not followed by a
// quote is content) and, on dialect 1, "..."; an unterminated one runs to
// the end. A literal's content, its doubled quotes made single, is read
// again by the same rules, as the text of a statement that EXECUTE
// STATEMENT may run, to any depth a real source reaches. So is the text
// that a binary literal x'...' spells: its x is no name; but as the server
// has it, only an even number of hex digits up to the quote make one, and
// else x is a name and '...' a literal.
//
// One pass over the bytes, through a stack of levels: level 0 reads the
// source; while it is inside a string literal, it hands the literal's
// content on to level 1, which reads it as a text of its own, and so on.
// Nothing is copied: a literal's content reaches the next level as the
// spans of the source between its quotes, and the levels keep a few bytes
// of state each (and where a binary literal's digits are in the source).
// Runs of bytes that change no state (the rest of a word, blanks, a
// comment's text, a literal's text up to its closing byte) are passed over
// in bulk; the state machine proper (Step) sees one byte at a time only
// where something may begin or end.

#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>

namespace mdprune {

// Reads one source text and tells `Sink` of its names. A template, so that
// the sink's calls, several for each word of code, are inlined: through
// virtual calls the reading took about one and a half times as long.
//
// A Sink has
//   void Start(bool quoted);  // a name begins; quoted for a "..." name
//   void Chars(const unsigned char* bytes, std::size_t count);
//   bool End();               // the name ends; true stops the reading
// Chars gives the name's bytes in order, in as many calls as it takes
// (doubled quotes made single, case as written). Only the text read
// deepest is ever inside a name, so the calls of one name never interleave
// with another's.
template <class Sink>
class SourceLexer {
 public:
  // `dialect` is the SQL dialect the source is read in: 1 makes "..." a
  // string literal, any other a quoted identifier. `sink` must outlive the
  // lexer. Without `read_literals` a literal's content is passed over: for
  // a text that runs no statement of its own (a view's).
  SourceLexer(int dialect, Sink& sink, bool read_literals = true)
      : quoted_names_(dialect != 1), levels_read_(read_literals ? kMaxDepth : 1), sink_(sink) {}

  // Reads all of `source`, up to its end (which ends whatever is open
  // there), telling the sink of each name in order, until the sink asks to
  // stop. Allocates nothing, and takes one pass over the bytes whatever
  // the text. A lexer reads one source.
  void Read(const std::string& source) {
    const unsigned char* begin = reinterpret_cast<const unsigned char*>(source.data());
    source_begin_ = begin;
    source_end_ = begin + source.size();
    Run(0, begin, begin + source.size());
    if (!stopped_) Finish(0);
  }

 private:
  // Literals nested deeper than this are read as code of the deepest level
  // (their quotes separate words): no real source nests them that deep,
  // and the bound keeps the pass linear whatever the text (unterminated
  // q'...' literals, which run to the end, could otherwise nest once per
  // three bytes).
  static constexpr int kMaxDepth = 32;

  enum ByteClass : unsigned char {
    kPlain,   // separates words and begins nothing
    kLetter,  // an ASCII letter: begins a name
    kWord,    // digit, "$", "_" or a byte above 127: continues a word only
    kMark,    // "-", "/", "'" or "\"": may begin a comment, literal or quoted name
  };
  enum Mode : unsigned char {
    kCode,
    kLineComment,
    kBlockComment,
    kString,          // '...', or "..." on dialect 1: content goes to the next level
    kAltStringStart,  // q' read: the next byte picks the closing one
    kAltString,       // q'x...x': content goes to the next level
    kQuotedName,      // "..." on dialect 3
    kHexString,       // x' read, then hex digits only: a binary literal, if it ends well
  };
  enum Word : unsigned char {
    kNoWord,
    kName,   // a run of word bytes that started with a letter
    kOther,  // one that started with a digit, "$", "_" or a byte above 127
  };
  // What one level of text is inside.
  struct Level {
    Mode mode = kCode;
    Word word = kNoWord;
    // A byte read but not yet acted on, until the next one tells what it
    // is: in code "-", "/" (a comment?) or a lone "q" or "x" (a q'...' or
    // x'...' literal?); in a block comment "*"; in a literal or quoted name
    // its closing byte (a doubled quote, or the end?). The x of an x'...'
    // stays in held_byte until the literal is known to be binary or not.
    bool held = false;
    unsigned char held_byte = 0;
    unsigned char closing = 0;  // the closing byte of a literal or quoted name
    // The digits of an x'...' so far: [hex_begin, hex_end) of the source.
    const unsigned char* hex_begin = nullptr;
    const unsigned char* hex_end = nullptr;
  };

  static constexpr std::array<unsigned char, 256> ClassTable() {
    std::array<unsigned char, 256> of{};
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
    return of;
  }
  // The ByteClass of each byte.
  static constexpr std::array<unsigned char, 256> kClasses = ClassTable();

  static bool IsWordByte(unsigned char c) {
    return kClasses[c] == kLetter || kClasses[c] == kWord;
  }
  // The byte that ends a q'...' literal opened by `start`.
  static unsigned char ClosingOf(unsigned char start) {
    switch (start) {
      case '(': return ')';
      case '[': return ']';
      case '{': return '}';
      case '<': return '>';
      default: return start;
    }
  }
  static bool IsHexDigit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  }
  static unsigned char HexValue(unsigned char c) {
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
  }
  // The first `c` in [p, end), or end.
  static const unsigned char* Find(const unsigned char* p, const unsigned char* end,
                                   unsigned char c) {
    const void* found = std::memchr(p, c, static_cast<std::size_t>(end - p));
    return found != nullptr ? static_cast<const unsigned char*>(found) : end;
  }

  // Reads [p, end) as the next part of the text of level `depth`.
  void Run(int depth, const unsigned char* p, const unsigned char* end);
  // The text of level `depth` ends here (for level 0, the source ends).
  void Finish(int depth);
  // The state machine: the next byte of level `depth`.
  void Step(int depth, unsigned char c);
  // Step for a level in code, which takes the byte after a literal or a
  // quoted name as well.
  void Code(int depth, unsigned char c);
  // Step inside a '...' literal (or "..." on dialect 1): a closing quote is
  // held; doubled, it is one quote of the content, else the literal ended
  // and the byte is code.
  void InString(int depth, unsigned char c);
  // Step inside a q'x...x' literal: its closing byte is held; followed by a
  // quote it ends the literal, else it is content.
  void InAltString(int depth, unsigned char c);
  // Step inside a quoted name: as in a literal, but the content goes to the
  // sink as the name's bytes.
  void InQuotedName(int depth, unsigned char c);
  // Step on the byte after the digits of an x'...': a quote after an even
  // number of them ends a binary literal, whose bytes go to the next level
  // as its text; anything else makes it no binary literal (see Unhex).
  void InHexString(int depth, unsigned char c);
  // The x'... of level `depth` is no binary literal: its x is a name, and
  // its quote opened a literal, whose content so far is the digits.
  void Unhex(int depth);
  // Level `depth` enters a literal of `mode` that `closing` ends; the next
  // level starts afresh. At the deepest level it stays in code.
  void Open(int depth, Mode mode, unsigned char closing);
  void RunByte(int depth, unsigned char c) { Run(depth, &c, &c + 1); }
  // An unquoted name begins with `c`.
  void NameOf(unsigned char c) {
    sink_.Start(false);
    sink_.Chars(&c, 1);
  }
  void EndName() {
    if (sink_.End()) stopped_ = true;
  }

  const bool quoted_names_;
  // The levels whose text is read: 1 reads the source alone. A level not
  // read stays fresh, so that finishing it tells the sink of nothing.
  const int levels_read_;
  Sink& sink_;
  bool stopped_ = false;
  // The source being read.
  const unsigned char* source_begin_ = nullptr;
  const unsigned char* source_end_ = nullptr;
  Level levels_[kMaxDepth];
};

template <class Sink>
void SourceLexer<Sink>::Run(int depth, const unsigned char* p, const unsigned char* end) {
  if (depth >= levels_read_) return;
  Level& level = levels_[depth];
  while (p < end && !stopped_) {
    if (level.held) {
      Step(depth, *p++);
      continue;
    }
    const unsigned char* run = p;
    switch (level.mode) {
      case kCode:
        if (level.word == kNoWord) {
          while (p < end && kClasses[*p] == kPlain) ++p;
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
      case kHexString:
        while (p < end && IsHexDigit(*p)) ++p;
        if (p > run) {
          if (level.hex_begin == nullptr) level.hex_begin = level.hex_end = run;
          // The digits are kept as a span of the source, so they must
          // follow on in it. A digit from elsewhere (a byte that a binary
          // literal spells, or the closing byte of a q'x...x' read as
          // content) makes the literal read as no binary one, so that its x
          // and digits are found; what it spells is not read then.
          const std::less<const unsigned char*> before;
          if (run != level.hex_end || before(run, source_begin_) || before(source_end_, p)) {
            Unhex(depth);
            p = run;
            continue;
          }
          level.hex_end = p;
        }
        break;
    }
    if (p < end) Step(depth, *p++);
  }
}

template <class Sink>
void SourceLexer<Sink>::Step(int depth, unsigned char c) {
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
      InString(depth, c);
      return;
    case kAltStringStart:
      Open(depth, kAltString, ClosingOf(c));
      return;
    case kAltString:
      InAltString(depth, c);
      return;
    case kQuotedName:
      InQuotedName(depth, c);
      return;
    case kHexString:
      InHexString(depth, c);
      return;
  }
}

template <class Sink>
void SourceLexer<Sink>::InString(int depth, unsigned char c) {
  Level& level = levels_[depth];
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
}

template <class Sink>
void SourceLexer<Sink>::InAltString(int depth, unsigned char c) {
  Level& level = levels_[depth];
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
}

template <class Sink>
void SourceLexer<Sink>::InQuotedName(int depth, unsigned char c) {
  Level& level = levels_[depth];
  if (level.held) {
    level.held = false;
    if (c == '"') {
      sink_.Chars(&c, 1);
      return;
    }
    EndName();
    level.mode = kCode;
    Code(depth, c);
    return;
  }
  if (c == '"') {
    level.held = true;
  } else {
    sink_.Chars(&c, 1);
  }
}

template <class Sink>
void SourceLexer<Sink>::InHexString(int depth, unsigned char c) {
  Level& level = levels_[depth];
  if (c == '\'' && (level.hex_end - level.hex_begin) % 2 == 0) {
    // EXECUTE STATEMENT runs the text of a binary literal as well.
    for (const unsigned char* h = level.hex_begin; h < level.hex_end && !stopped_; h += 2) {
      RunByte(depth + 1, static_cast<unsigned char>(HexValue(h[0]) << 4 | HexValue(h[1])));
    }
    Finish(depth + 1);
    level.mode = kCode;
    return;
  }
  Unhex(depth);
  Step(depth, c);
}

template <class Sink>
void SourceLexer<Sink>::Unhex(int depth) {
  Level& level = levels_[depth];
  NameOf(level.held_byte);
  EndName();
  level.mode = kString;
  if (level.hex_end != level.hex_begin) Run(depth + 1, level.hex_begin, level.hex_end);
}

template <class Sink>
void SourceLexer<Sink>::Code(int depth, unsigned char c) {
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
    } else {  // a "q" or "x" that began a word
      if (c == '\'' && depth + 1 < kMaxDepth) {
        level.word = kNoWord;
        if (held == 'q' || held == 'Q') {
          level.mode = kAltStringStart;
        } else {
          Open(depth, kHexString, '\'');
          level.hex_begin = level.hex_end = nullptr;
        }
        return;
      }
      NameOf(held);
    }
  }
  if (IsWordByte(c)) {
    if (level.word == kName) {
      sink_.Chars(&c, 1);
    } else if (level.word == kNoWord) {
      if (kClasses[c] != kLetter) {
        level.word = kOther;
      } else {
        level.word = kName;
        if (c == 'q' || c == 'Q' || c == 'x' || c == 'X') {
          level.held = true;
          level.held_byte = c;
        } else {
          NameOf(c);
        }
      }
    }
    return;
  }
  if (level.word == kName) EndName();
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
void SourceLexer<Sink>::Open(int depth, Mode mode, unsigned char closing) {
  if (depth + 1 >= kMaxDepth) return;
  Level& level = levels_[depth];
  level.mode = mode;
  level.closing = closing;
  level.held = false;
  levels_[depth + 1] = Level();
}

template <class Sink>
void SourceLexer<Sink>::Finish(int depth) {
  Level& level = levels_[depth];
  switch (level.mode) {
    case kCode:
      if (level.held && level.word == kName) {
        NameOf(level.held_byte);
        EndName();
      } else if (level.word == kName) {
        EndName();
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
      EndName();
      break;
    case kHexString:
      // Unterminated: no binary literal.
      Unhex(depth);
      Finish(depth + 1);
      break;
    case kLineComment:
    case kBlockComment:
    case kAltStringStart:
      break;
  }
}

}  // namespace mdprune

#endif  // MDPRUNE_SCANS_SOURCE_LEXER_H_
