// What the names a source text holds mean to the scans: an unquoted name is
// the name it spells upper-cased, a quoted one its content without trailing
// blanks. How the text is read is the lexer's (scans/source_lexer.h).

#include "scans/source_references.h"

#include <cstddef>

#include "scans/source_lexer.h"

namespace mdprune {
namespace {

unsigned char AsciiUpper(unsigned char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}

// Tells whether a name is `name`; stops the reading at the first that is.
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
  bool End() {
    if (matching_ && matched_ == length_) found_ = true;
    return found_;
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
  bool End() {
    if (quoted_) {
      std::size_t length = name_.size();
      while (length > 0 && name_[length - 1] == ' ') --length;
      name_.resize(length);
    }
    if (!name_.empty()) found_(name_);
    return false;
  }

 private:
  const std::function<void(const std::string&)>& found_;
  bool quoted_ = false;
  std::string name_;
};

// RefersTo, with literals read or passed over.
bool Refers(const std::string& source, const std::string& name, int dialect,
            bool read_literals) {
  std::size_t length = name.size();
  while (length > 0 && name[length - 1] == ' ') --length;
  if (length == 0) return false;
  Matcher matcher(name.data(), length);
  SourceLexer<Matcher>(dialect, matcher, read_literals).Read(source);
  return matcher.found();
}

}  // namespace

void ForEachReferencedName(const std::string& source, int dialect,
                           const std::function<void(const std::string&)>& found) {
  Collector collector(found);
  SourceLexer<Collector>(dialect, collector).Read(source);
}

bool RefersTo(const std::string& source, const std::string& name, int dialect) {
  return Refers(source, name, dialect, true);
}

bool CodeRefersTo(const std::string& source, const std::string& name, int dialect) {
  return Refers(source, name, dialect, false);
}

}  // namespace mdprune
