/*
 * Builds the three unopenable names with the client library's expected messages: a file of
 * garbage, a local port with no listener, and a host name that does not resolve.
 */
#include "unopenable_databases.h"

#include "fixture_database.h"
#include "kill_after_lines.h"
#include "test_server.h"

namespace ibtest {

std::vector<UnopenableDatabase> UnopenableDatabases() {
  const std::string garbage = TempPath("garbage.fdb");
  WriteGarbageFile(garbage);
  // The .invalid domain is reserved and never resolves. UnusedPort closes its socket before it
  // returns, so nothing listens on that port.
  return {
      {garbage, "file " + garbage + " is not a valid database"},
      {"127.0.0.1/" + std::to_string(UnusedPort()) + ":/tmp/x.fdb",
       "Unable to complete network request to host \"127.0.0.1\".\r\n"
       "Failed to establish a connection"},
      {"no-such-host.invalid:/tmp/x.fdb",
       "Unable to complete network request to host \"no-such-host.invalid\".\r\n"
       "Failed to locate host machine.\r\n"
       "The specified name was not found in the hosts file or Domain Name Services"},
  };
}

}  // namespace ibtest
