#ifndef IBX_TSTRINGS_H_
#define IBX_TSTRINGS_H_

#include <cstddef>
#include <string>
#include <vector>

namespace ibx {

// An ordered list of text lines. Lines of the form "name=value" can be read
// and written by name, as the components' parameter lists are.
class TStrings {
 public:
  // Appends one line.
  void Add(const std::string& line);
  void Clear();
  std::size_t Count() const { return lines_.size(); }
  const std::string& Strings(std::size_t index) const { return lines_.at(index); }

  // Every line followed by a line break.
  std::string Text() const;

  // The value of the first "name=value" line whose name equals `name`
  // without regard to ASCII letter case; empty when there is none.
  std::string Values(const std::string& name) const;
  // Replaces the value of the first line of that name, or appends a line.
  // An empty value removes every line of that name instead: an entry with
  // an empty value is never kept.
  void SetValue(const std::string& name, const std::string& value);

  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

}  // namespace ibx

#endif  // IBX_TSTRINGS_H_
