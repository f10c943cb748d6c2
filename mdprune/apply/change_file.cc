// PLACEHOLDER until the change file's reader lands.
#include "apply/change_file.h"
#include <fstream>
#include <sstream>
#include <stdexcept>
namespace mdprune {
std::vector<ChangeStatement> ReadChangeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("change file " + path + ": cannot be read");
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  std::vector<ChangeStatement> out;
  std::string term = ";", current;
  int line = 1, start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (current.find_first_not_of(" \t\r\n") == std::string::npos) { current.clear(); start = line; }
    if (text[i] == '\n') ++line;
    if (text[i] == '\'') {
      std::size_t j = text.find('\'', i + 1);
      current += text.substr(i, j - i + 1);
      for (std::size_t k = i; k <= j; ++k) if (text[k] == '\n') ++line;
      i = j;
      continue;
    }
    if (text.compare(i, term.size(), term) == 0) {
      std::string s = current.substr(current.find_first_not_of(" \t\r\n"));
      if (s.size() > 8 && (s.compare(0, 8, "SET TERM") == 0 || s.compare(0, 8, "set term") == 0)) {
        term = s.substr(9);
        term = term.substr(0, term.find_first_of(" \t\r\n"));
      } else {
        out.push_back({s, start});
      }
      current.clear();
      i += term.size() - 1;
      continue;
    }
    current += text[i];
  }
  if (out.empty()) throw std::runtime_error("change file " + path + ": no statement");
  return out;
}
}  // namespace mdprune
