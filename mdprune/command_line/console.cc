// A console line written, and the last try for the message that ends a run.

#include "command_line/console.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "EIBError.h"

namespace mdprune {
namespace {

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i > 0 ? "\r\n" : "") + lines[i];
  return text;
}

}  // namespace

std::string ConsoleForm(const std::string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte == '\r') {
      shown += "\\r";
    } else if (byte == '\n') {
      shown += "\\n";
    } else if (byte == '\t') {
      shown += "\\t";
    } else if (IsControl(byte)) {
      shown += "\\x";
      shown += kDigits[byte >> 4];
      shown += kDigits[byte & 0x0F];
    } else if (byte == '\\') {
      // Doubled only where what follows would make it read as a form of a
      // control byte, or as the first half of a doubled one: a path such
      // as C:\db\base.fdb stays as it is.
      const unsigned char next =
          i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0x20;
      const bool doubled = next == '\\' || next == 'r' || next == 'n' || next == 't' ||
                           next == 'x' || (i + 1 < text.size() && IsControl(next));
      shown += doubled ? "\\\\" : "\\";
    } else {
      shown += static_cast<char>(byte);
    }
  }
  return shown;
}

MessageLinesError::MessageLinesError(std::vector<std::string> lines)
    : std::runtime_error(Joined(lines)),
      lines_(lines.empty() ? std::vector<std::string>{""} : std::move(lines)) {}

std::vector<std::string> MessageLines(const std::exception& error) {
  if (const auto* server = dynamic_cast<const ibx::EIBError*>(&error)) return server->Lines();
  if (const auto* own = dynamic_cast<const MessageLinesError*>(&error)) return own->Lines();
  return {error.what()};
}

void Console::Line(const std::string& text) {
  const std::string shown = ConsoleForm(text);
  // The stream keeps no cause of its failure: the system's, if any, is in
  // errno right after the failed write.
  errno = 0;
  out_ << shown << "\r\n";
  out_.flush();
  if (!out_) {
    const int error = errno != 0 ? errno : EIO;
    throw std::runtime_error(std::string("cannot write to standard output: ") +
                             std::strerror(error));
  }
}

void Console::Message(const std::exception& error) {
  for (const std::string& line : MessageLines(error)) Line(line);
}

bool Console::TryLine(const std::string& text) noexcept {
  try {
    const std::string shown = ConsoleForm(text);
    out_.clear();
    out_ << shown << "\r\n";
    out_.flush();
    return static_cast<bool>(out_);
  } catch (...) {
    // A stream set to throw, or no memory for the text: the line is lost.
    return false;
  }
}

bool Console::TryLines(const std::vector<std::string>& lines) noexcept {
  bool written = true;
  for (const std::string& line : lines) written = TryLine(line) && written;
  return written;
}

}  // namespace mdprune
