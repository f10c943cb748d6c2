#ifndef SELSTAT_CONSOLE_H_
#define SELSTAT_CONSOLE_H_

#include <ostream>
#include <string>

namespace selstat {

// Writes whole console lines to one stream.
class Console {
 public:
  // `out` must outlive the console.
  explicit Console(std::ostream& out) : out_(out) {}

  // Writes `text` followed by CR LF and flushes, so that every line is out
  // at the moment it is written, even when the run ends abruptly after it.
  void WriteLine(const std::string& text);

 private:
  std::ostream& out_;
};

}  // namespace selstat

#endif  // SELSTAT_CONSOLE_H_
