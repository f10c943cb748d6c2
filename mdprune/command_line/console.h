// The run's console: lines on standard output, each ended by CR LF and
// flushed at once. It writes what it is given and knows nothing of the run.

#ifndef MDPRUNE_COMMAND_LINE_CONSOLE_H_
#define MDPRUNE_COMMAND_LINE_CONSOLE_H_

#include <ostream>
#include <string>

namespace mdprune {

// Writes the run's console lines, each ended by CR LF and flushed at once,
// so that what was printed survives the process being killed.
class Console {
 public:
  explicit Console(std::ostream& out) : out_(out) {}

  // Writes one line. A line that cannot be written (the stream fails: a
  // full disk, a closed pipe) throws std::runtime_error "cannot write to
  // standard output: " followed by the system's text for the failure, an
  // error that ends the run like any other.
  void Line(const std::string& text);
  // The same for the message that ends a run: it tries once more on a
  // stream that has failed before, and returns whether the line was
  // written. Never throws.
  bool TryLine(const std::string& text) noexcept;

 private:
  std::ostream& out_;
};

}  // namespace mdprune

#endif  // MDPRUNE_COMMAND_LINE_CONSOLE_H_
