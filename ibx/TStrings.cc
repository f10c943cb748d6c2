#include "TStrings.h"

#include <strings.h>

namespace ibx {
namespace {

// True when `line` is "name=..." for `name`, letter case aside.
bool HasName(const std::string& line, const std::string& name) {
  std::size_t eq = line.find('=');
  return eq == name.size() &&
         strncasecmp(line.c_str(), name.c_str(), name.size()) == 0;
}

}  // namespace

void TStrings::Add(const std::string& line) { lines_.push_back(line); }

void TStrings::Clear() { lines_.clear(); }

std::string TStrings::Text() const {
  std::string text;
  for (const std::string& line : lines_) {
    text += line;
    text += '\n';
  }
  return text;
}

std::string TStrings::Values(const std::string& name) const {
  for (const std::string& line : lines_) {
    if (HasName(line, name)) return line.substr(name.size() + 1);
  }
  return std::string();
}

void TStrings::SetValue(const std::string& name, const std::string& value) {
  if (value.empty()) {
    std::vector<std::string> kept;
    for (const std::string& line : lines_) {
      if (!HasName(line, name)) kept.push_back(line);
    }
    lines_.swap(kept);
    return;
  }
  for (std::string& line : lines_) {
    if (HasName(line, name)) {
      line = name + "=" + value;
      return;
    }
  }
  lines_.push_back(name + "=" + value);
}

}  // namespace ibx
