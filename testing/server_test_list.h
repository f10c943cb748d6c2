#ifndef IBTEST_SERVER_TEST_LIST_H_
#define IBTEST_SERVER_TEST_LIST_H_

#include <string>
#include <vector>

namespace ibtest {

// The names of the tests that use the private test server, one per line in
// testing/server_tests.txt (as CTest names them: "Suite.Test", with the
// prefix and suffix of a parameterised test), read on the first call. The
// server tests run once more against a second server (scripts/test.sh with
// IBTOOLS_SERVER=4, which picks them by that list). Throws
// std::runtime_error when the file cannot be read. Thread-safe.
const std::vector<std::string>& ListedServerTests();

// Checks that the test running now (gtest's current test) is in that list;
// throws std::runtime_error naming it and the file when it is not, so that
// a new test that uses the server cannot be left out of the runs against
// the second server. Outside a test (a suite's set-up, a helper program)
// there is nothing to check.
void CheckListedServerTest();

}  // namespace ibtest

#endif  // IBTEST_SERVER_TEST_LIST_H_
