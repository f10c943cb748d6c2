#include "default_password.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace selstat {
namespace {

std::runtime_error ReadError(const std::string& path, int error) {
  return std::runtime_error("cannot read default password file " + path +
                            ": " + std::strerror(error));
}

// Closes the descriptor on every way out of the read.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { ::close(fd_); }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string ReadDefaultPassword(const std::string& path) {
  if (path.empty()) return std::string();
  // Opened once, and without waiting: a FIFO at the path would otherwise
  // block the open until some writer comes (and a terminal must not become
  // the controlling one). What is checked below is this open file itself,
  // so a file swapped in between cannot slip through.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // A missing file is how an installation says it has no default password.
    if (errno == ENOENT) return std::string();
    throw ReadError(path, errno);
  }
  FileDescriptor file(fd);

  struct stat status;
  if (::fstat(file.get(), &status) != 0) throw ReadError(path, errno);
  // A FIFO, a device or a folder holds no configured password (and reading
  // one could block or never end).
  if (!S_ISREG(status.st_mode)) {
    throw std::runtime_error("default password file " + path +
                             " is not a regular file");
  }
  if ((status.st_mode & 0007) != 0) {
    throw std::runtime_error("default password file " + path +
                             " is open to other users; restrict it with "
                             "chmod o-rwx");
  }

  return ReadPasswordLine(file.get(), path);
}

std::string ReadPasswordLine(int fd, const std::string& path) {
  // Only as much as the longest password with its line end: a larger file
  // (a log written there by mistake) is refused at once, whatever its size.
  char buffer[kLongestFirstLine];
  std::size_t size = 0;
  while (size < sizeof buffer &&
         std::find(buffer, buffer + size, '\n') == buffer + size) {
    ssize_t count = ::read(fd, buffer + size, sizeof buffer - size);
    if (count < 0) {
      if (errno == EINTR) continue;
      throw ReadError(path, errno);
    }
    if (count == 0) break;
    size += static_cast<std::size_t>(count);
  }

  std::string password(buffer, std::find(buffer, buffer + size, '\n'));
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.size() > kLongestPassword) {
    throw std::runtime_error("the password in default password file " + path +
                             " is longer than " + std::to_string(kLongestPassword) +
                             " bytes");
  }
  return password;
}

}  // namespace selstat
