#include "default_password.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace mdprune {

std::string ReadDefaultPassword(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return std::string();
    throw std::runtime_error("cannot read default password file " + path + ": " +
                             std::strerror(errno));
  }
  if ((info.st_mode & 0007) != 0) {
    throw std::runtime_error("default password file " + path +
                             " is open to other users; restrict it with chmod o-rwx");
  }
  std::ifstream file(path, std::ios::binary);
  std::string line;
  if (!file || (!std::getline(file, line) && !file.eof())) {
    throw std::runtime_error("cannot read default password file " + path + ": " +
                             std::strerror(errno));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace mdprune
