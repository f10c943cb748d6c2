// Names trimmed, cased, quoted and checked, by the rules of the dialect.

#include "objects/names.h"

#include <cctype>

namespace mdprune {
namespace {

bool IsControlOrBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string TrimControls(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsControlOrBlank(text[begin])) ++begin;
  while (end > begin && IsControlOrBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string UpperCase(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return upper;
}

std::string LowerCase(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return lower;
}

std::string NormaliseName(const std::string& name) {
  return UpperCase(TrimControls(name));
}

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool IsPlainIdentifier(const std::string& name) {
  if (name.empty() || !IsAsciiLetter(name[0])) return false;
  for (char c : name) {
    bool digit = c >= '0' && c <= '9';
    if (!IsAsciiLetter(c) && !digit && c != '$' && c != '_') return false;
  }
  return true;
}

std::string QuoteIdentifier(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  quoted += '"';
  return quoted;
}

std::size_t CharacterCount(const std::string& name) {
  std::size_t count = 0;
  for (char c : name) {
    if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++count;
  }
  return count;
}

bool IsWellFormedUtf8(const std::string& text) {
  std::size_t i = 0;
  const std::size_t size = text.size();
  while (i < size) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The length of the sequence and the range its second byte must lie in
    // (narrower than 80..BF where it would allow an over-long form, a
    // surrogate or a code point above U+10FFFF).
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
      length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      length = 3;
      if (lead == 0xe0) low = 0xa0;
      if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      length = 4;
      if (lead == 0xf0) low = 0x90;
      if (lead == 0xf4) high = 0x8f;
    } else {
      return false;
    }
    if (size - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char byte = static_cast<unsigned char>(text[i + k]);
      if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xbf)) return false;
    }
    i += length;
  }
  return true;
}

std::string ObjectName::Shown() const {
  if (table.empty()) return name;
  auto part = [](const std::string& text) {
    return text.find_first_of(".\"") == std::string::npos ? text : QuoteIdentifier(text);
  };
  return part(table) + "." + part(name);
}

namespace {

std::string WithoutTrailingBlanks(const std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  return text.substr(0, end);
}

// The content of a quoted identifier `text` ("..." with doubled quotes
// inside), or false when `text` is not one.
bool Unquote(const std::string& text, std::string& content) {
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  content.clear();
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == '"') {
      if (i + 2 >= text.size() || text[i + 1] != '"') return false;
      ++i;
    }
    content += text[i];
  }
  return true;
}

}  // namespace

NameRules::NameRules(int dialect, std::size_t max_length)
    : dialect_(dialect == 3 ? 3 : 1), max_length_(max_length) {}

RequestedName NameRules::FromCommandLine(const std::string& typed) const {
  RequestedName requested;
  if (Exact()) {
    std::string content;
    // Firebird ignores trailing blanks of names, quoted or not.
    if (Unquote(TrimControls(typed), content)) {
      requested.name = WithoutTrailingBlanks(content);
      return requested;
    }
  }
  requested.name = NormaliseName(typed);
  requested.all = requested.name == "*";
  return requested;
}

std::string NameRules::FromCatalog(const std::string& column) const {
  return Exact() ? WithoutTrailingBlanks(column) : NormaliseName(column);
}

std::string NameRules::Unwritable(const std::string& name) const {
  if (!Exact() && !IsPlainIdentifier(name)) return "the name is not a plain identifier";
  if (!IsWellFormedUtf8(name)) return "the name is not valid UTF-8";
  if (CharacterCount(name) > max_length_) {
    return "the name is longer than " + std::to_string(max_length_) + " characters";
  }
  return std::string();
}

std::string NameRules::Write(const std::string& name) const {
  return Exact() ? QuoteIdentifier(name) : name;
}

std::string NameRules::LookupForm(const std::string& key) const {
  return Exact() ? key : LowerCase(key);
}

}  // namespace mdprune
