#ifndef SELSTAT_CONSOLE_H_
#define SELSTAT_CONSOLE_H_

#include <exception>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace selstat {

// `text` as the console shows it, so that no byte of an index name (a
// dialect-3 name may hold any) can end a line, start one or move the
// cursor: CR as \r, LF as \n, TAB as \t, every other byte below 0x20 and
// 0x7F as \xHH (two upper-case hexadecimal digits, \x1B for ESC). A
// backslash is shown doubled only where the text would otherwise read as
// one of these forms: before a backslash, r, n, t, x or a byte shown so.
// Every other byte, those of UTF-8 letters included, stays as it is.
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

// Writes whole console lines to one stream, each in its ConsoleForm.
class Console {
 public:
  // `out` must outlive the console.
  explicit Console(std::ostream& out) : out_(out) {}

  // Writes `text` followed by CR LF and flushes, so that every line is out
  // at the moment it is written, even when the run ends abruptly after it.
  // A line that cannot be written (the stream fails: a full disk, a closed
  // pipe) throws std::runtime_error "cannot write to standard output: "
  // followed by the system's text for the failure.
  void WriteLine(const std::string& text);

  // The same for the last line of a run, its error message: it tries once
  // more on a stream that has failed before, and returns whether the line
  // was written. Never throws.
  bool TryWriteLine(const std::string& text) noexcept;
  // Each line of `error`'s message (MessageLines), as TryWriteLine writes
  // it; returns whether every line was written. Never throws.
  bool TryWriteMessage(const std::exception& error) noexcept;

 private:
  std::ostream& out_;
};

}  // namespace selstat

#endif  // SELSTAT_CONSOLE_H_
