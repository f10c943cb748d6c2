#ifndef SELSTAT_DEFAULT_PASSWORD_H_
#define SELSTAT_DEFAULT_PASSWORD_H_

#include <string>

namespace selstat {

// The installation's default password, kept in the file `path` (set when
// the tool is built, see IBTOOLS_PASSWORD_FILE): the file's first line
// without its line end ("\n", and a "\r" before it). Returns an empty text,
// meaning no default password, when `path` is empty or the file does not
// exist. Throws std::runtime_error with a message naming the file when it
// cannot be read, or when users other than its owner and group have any
// access to it.
std::string ReadDefaultPassword(const std::string& path);

}  // namespace selstat

#endif  // SELSTAT_DEFAULT_PASSWORD_H_
