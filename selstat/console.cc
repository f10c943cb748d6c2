#include "console.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "EIBError.h"

namespace selstat {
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
      const bool more = i + 1 < text.size();
      const unsigned char next = more ? static_cast<unsigned char>(text[i + 1]) : 0;
      const bool doubled = more && (next == '\\' || next == 'r' || next == 'n' ||
                                    next == 't' || next == 'x' || IsControl(next));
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

void Console::WriteLine(const std::string& text) {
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

bool Console::TryWriteLine(const std::string& text) noexcept {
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

bool Console::TryWriteMessage(const std::exception& error) noexcept {
  try {
    bool written = true;
    for (const std::string& line : MessageLines(error)) written = TryWriteLine(line) && written;
    return written;
  } catch (...) {
    // No memory for the lines: the message is lost.
    return false;
  }
}

}  // namespace selstat
