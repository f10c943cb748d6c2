// Whole-or-nothing files of the report options, and UTF-8 for their texts.

#include "report/report_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace mdprune {
namespace {

std::string Reason() { return std::strerror(errno); }

// A temporary file next to `path`, open for writing; its name in `name`.
int MakeTemporary(const std::string& path, std::string& name) {
  std::vector<char> pattern(path.begin(), path.end());
  const char suffix[] = ".partial-XXXXXX";
  pattern.insert(pattern.end(), suffix, suffix + sizeof suffix);
  const int fd = ::mkstemp(pattern.data());
  if (fd >= 0) name = pattern.data();
  return fd;
}

}  // namespace

ReportFile::ReportFile(std::string option, std::string path)
    : option_(std::move(option)), path_(std::move(path)) {
  if (path_.empty()) throw ReportFileError(option_ + ": no file name given");
  struct stat info;
  if (::lstat(path_.c_str(), &info) == 0) {
    throw ReportFileError(option_ + ": the file " + path_ +
                          " exists already: mdprune never overwrites a file");
  }
  if (errno != ENOENT) {
    throw ReportFileError(option_ + ": cannot create the file " + path_ + ": " + Reason());
  }
  // Tried once as it will be written, so that a folder that cannot take it
  // ends the run before anything is dropped.
  std::string probe;
  const int fd = MakeTemporary(path_, probe);
  if (fd < 0) {
    throw ReportFileError(option_ + ": cannot create the file " + path_ + ": " + Reason());
  }
  ::close(fd);
  ::unlink(probe.c_str());
}

void ReportFile::Write(const std::string& text) const {
  const std::string failure = option_ + ": cannot write the file " + path_ + ": ";
  std::string temporary;
  const int fd = MakeTemporary(path_, temporary);
  if (fd < 0) throw ReportFileError(failure + Reason());
  std::size_t done = 0;
  bool ok = true;
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  std::string reason = ok ? "" : Reason();
  ::close(fd);
  // link(), unlike rename(), fails on a file that is there.
  if (ok && ::link(temporary.c_str(), path_.c_str()) != 0) {
    ok = false;
    reason = errno == EEXIST ? "it exists already: mdprune never overwrites a file" : Reason();
  }
  ::unlink(temporary.c_str());
  if (!ok) throw ReportFileError(failure + reason);
}

std::string AsUtf8(const std::string& text) {
  std::string out;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = byte(i);
    std::size_t length = 0;
    unsigned long code = 0;
    if (c < 0x80) {
      length = 1;
      code = c;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code = c & 0x07;
    }
    bool valid = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; valid && k < length; ++k) {
      valid = (byte(i + k) & 0xC0) == 0x80;
      code = (code << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and code points beyond U+10FFFF are no
    // UTF-8 either.
    if (valid && length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) valid = false;
    if (valid && length == 4 && (code < 0x10000 || code > 0x10FFFF)) valid = false;
    if (valid) {
      out.append(text, i, length);
      i += length;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
      ++i;
    }
  }
  return out;
}

}  // namespace mdprune
