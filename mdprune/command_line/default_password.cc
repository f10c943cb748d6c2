// The default password file opened once, checked, and its first line read.

#include "command_line/default_password.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace mdprune {
namespace {

std::runtime_error CannotRead(const std::string& path, int error) {
  return std::runtime_error("cannot read default password file " + path + ": " +
                            std::strerror(error));
}

// Closes the descriptor on every way out.
class OpenFile {
 public:
  explicit OpenFile(int fd) : fd_(fd) {}
  ~OpenFile() { ::close(fd_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::runtime_error TooLong(const std::string& path) {
  return std::runtime_error("the password in default password file " + path +
                            " is longer than " + std::to_string(kLongestPassword) +
                            " bytes");
}

}  // namespace

std::string ReadDefaultPassword(const std::string& path) {
  if (path.empty()) return std::string();
  // Opened once, and without waiting: a FIFO at the path would otherwise
  // block the open until some writer comes (and a terminal must not become
  // the controlling one). Everything below looks at this open file, so a
  // file swapped in after the checks cannot be what is read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT) return std::string();
    throw CannotRead(path, errno);
  }
  OpenFile file(fd);

  struct stat info;
  if (::fstat(file.fd(), &info) != 0) throw CannotRead(path, errno);
  if (!S_ISREG(info.st_mode)) {
    throw std::runtime_error("default password file " + path + " is not a regular file");
  }
  if ((info.st_mode & 0007) != 0) {
    throw std::runtime_error("default password file " + path +
                             " is open to other users; restrict it with chmod o-rwx");
  }

  return ReadPasswordLine(file.fd(), path);
}

std::string ReadPasswordLine(int fd, const std::string& path) {
  // Only as much as the longest password with its line end: a larger file
  // (a log written there by mistake) is refused at once, whatever its size.
  char buffer[kLongestFirstLine];
  std::size_t size = 0;
  while (size < sizeof buffer &&
         std::find(buffer, buffer + size, '\n') == buffer + size) {
    const ssize_t count = ::read(fd, buffer + size, sizeof buffer - size);
    if (count < 0) {
      if (errno == EINTR) continue;
      throw CannotRead(path, errno);
    }
    if (count == 0) break;
    size += static_cast<std::size_t>(count);
  }
  std::string line(buffer, std::find(buffer, buffer + size, '\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > kLongestPassword) throw TooLong(path);
  return line;
}

}  // namespace mdprune
