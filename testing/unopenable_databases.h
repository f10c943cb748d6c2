#ifndef IBTEST_UNOPENABLE_DATABASES_H_
#define IBTEST_UNOPENABLE_DATABASES_H_

#include <string>
#include <vector>

namespace ibtest {

// A database name that cannot be attached, and the client library's message
// for it (lines joined by CR LF, without the final full stop).
struct UnopenableDatabase {
  std::string name;
  std::string message;
};

// A file of random bytes (made in the process's temporary folder), a port
// on 127.0.0.1 where nothing listens, and a host name that does not
// resolve.
std::vector<UnopenableDatabase> UnopenableDatabases();

}  // namespace ibtest

#endif  // IBTEST_UNOPENABLE_DATABASES_H_
