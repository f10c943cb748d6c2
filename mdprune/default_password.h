#ifndef MDPRUNE_DEFAULT_PASSWORD_H_
#define MDPRUNE_DEFAULT_PASSWORD_H_

#include <stdexcept>
#include <string>

namespace mdprune {

// The installation's default password: the first line of the file at
// `path`, without its line end. A missing file means no default password
// (an empty text). Throws std::runtime_error naming the file when it cannot
// be read, or when users other than its owner and group may read or write
// it.
std::string ReadDefaultPassword(const std::string& path);

}  // namespace mdprune

#endif  // MDPRUNE_DEFAULT_PASSWORD_H_
