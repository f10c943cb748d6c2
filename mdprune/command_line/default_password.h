// The installation's default password file: opened once, refused unless it is
// a regular file closed to other users. It opens no database.

#ifndef MDPRUNE_COMMAND_LINE_DEFAULT_PASSWORD_H_
#define MDPRUNE_COMMAND_LINE_DEFAULT_PASSWORD_H_

#include <cstddef>
#include <stdexcept>
#include <string>

namespace mdprune {

// The installation's default password: the first line of the file at
// `path`, without its line end ("\n", and a "\r" before it). A missing file
// (or an empty `path`) means no default password (an empty text); a symbolic
// link is followed. Throws std::runtime_error naming the file when it cannot
// be opened or read, when it is not a regular file (a FIFO, a folder, a
// device), or when users other than its owner and group have any access to
// it (mode & 0007). The file is opened once, without blocking, and checked
// on the open descriptor.
// A first line longer than kLongestPassword (without its line end) is
// refused with an error as well, after reading no more than
// kLongestFirstLine bytes of the file.
std::string ReadDefaultPassword(const std::string& path);

// The longest password that the connection parameters carry, in bytes.
constexpr std::size_t kLongestPassword = 255;
// The longest password with its line end (CR LF).
constexpr std::size_t kLongestFirstLine = kLongestPassword + 2;

// The first line of the open file `fd`, read from its current offset,
// without its line end: ReadDefaultPassword's reading part. Reads no more
// than kLongestFirstLine bytes, so that a file of any size costs no more
// than that. Throws std::runtime_error naming `path` when a read fails or
// the line is longer than kLongestPassword.
std::string ReadPasswordLine(int fd, const std::string& path);

}  // namespace mdprune

#endif  // MDPRUNE_COMMAND_LINE_DEFAULT_PASSWORD_H_
