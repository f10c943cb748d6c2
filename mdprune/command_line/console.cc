// A console line written, and the last try for the message that ends a run.

#include "command_line/console.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace mdprune {

void Console::Line(const std::string& text) {
  // The stream keeps no cause of its failure: the system's, if any, is in
  // errno right after the failed write.
  errno = 0;
  out_ << text << "\r\n";
  out_.flush();
  if (!out_) {
    const int error = errno != 0 ? errno : EIO;
    throw std::runtime_error(std::string("cannot write to standard output: ") +
                             std::strerror(error));
  }
}

bool Console::TryLine(const std::string& text) noexcept {
  try {
    out_.clear();
    out_ << text << "\r\n";
    out_.flush();
    return static_cast<bool>(out_);
  } catch (...) {
    // A stream set to throw, or no memory for the text: the line is lost.
    return false;
  }
}

}  // namespace mdprune
