// The run's console: lines on standard output, each ended by CR LF and
// flushed at once. It writes what it is given and knows nothing of the run.

#ifndef MDPRUNE_COMMAND_LINE_CONSOLE_H_
#define MDPRUNE_COMMAND_LINE_CONSOLE_H_

#include <exception>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace mdprune {

// `text` as the console shows it, so that no byte of a name (a dialect-3
// name may hold any) can end a line, start one or move the cursor: CR as
// \r, LF as \n, TAB as \t, every other byte below 0x20 and 0x7F as \xHH
// (two upper-case hexadecimal digits, \x1B for ESC). A backslash is shown
// doubled only where the text would otherwise read as one of these forms:
// before a backslash, r, n, t, x or a byte shown so. Every other byte,
// those of UTF-8 letters included, stays as it is.
std::string ConsoleForm(const std::string& text);

// An error of the run whose message is more than one console line: a
// server's message followed by the run's own explanation.
class MessageLinesError : public std::runtime_error {
 public:
  // `lines`: at least one; what() joins them by CR LF.
  explicit MessageLinesError(std::vector<std::string> lines);

  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// The lines of `error`'s message: those the client library made for a
// server's message (EIBError), those of a MessageLinesError, what() as one
// line for any other.
std::vector<std::string> MessageLines(const std::exception& error);

// Writes the run's console lines, each ended by CR LF and flushed at once,
// so that what was printed survives the process being killed. Every line
// is written in its ConsoleForm: this is the one place where names, and
// the server's messages that echo them, become console text.
class Console {
 public:
  explicit Console(std::ostream& out) : out_(out) {}

  // Writes one line. A line that cannot be written (the stream fails: a
  // full disk, a closed pipe) throws std::runtime_error "cannot write to
  // standard output: " followed by the system's text for the failure, an
  // error that ends the run like any other.
  void Line(const std::string& text);
  // Each line of `error`'s message (MessageLines), as Line writes it.
  void Message(const std::exception& error);
  // The same for the message that ends a run: it tries once more on a
  // stream that has failed before, and returns whether every line was
  // written. Never throws.
  bool TryLine(const std::string& text) noexcept;
  bool TryLines(const std::vector<std::string>& lines) noexcept;

 private:
  std::ostream& out_;
};

}  // namespace mdprune

#endif  // MDPRUNE_COMMAND_LINE_CONSOLE_H_
