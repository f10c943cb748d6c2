#include "server_test_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <stdexcept>

#ifndef IBTEST_SERVER_TEST_LIST
#error "IBTEST_SERVER_TEST_LIST must name testing/server_tests.txt"
#endif

namespace ibtest {

const std::vector<std::string>& ListedServerTests() {
  static std::mutex mutex;
  static std::vector<std::string>* names = nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  if (names == nullptr) {
    std::ifstream in(IBTEST_SERVER_TEST_LIST);
    if (!in) throw std::runtime_error("cannot read " + std::string(IBTEST_SERVER_TEST_LIST));
    auto* read = new std::vector<std::string>;
    std::string line;
    while (std::getline(in, line)) {
      // Comment lines and blank ones are no names.
      if (line.empty() || line[0] == '#') continue;
      read->push_back(line);
    }
    names = read;
  }
  return *names;
}

void CheckListedServerTest() {
  const ::testing::TestInfo* test =
      ::testing::UnitTest::GetInstance()->current_test_info();
  if (test == nullptr) return;
  const std::string name = std::string(test->test_suite_name()) + "." + test->name();
  const std::vector<std::string>& names = ListedServerTests();
  if (std::find(names.begin(), names.end(), name) == names.end()) {
    throw std::runtime_error("the test " + name + " uses the test server but is not listed in " +
                             IBTEST_SERVER_TEST_LIST +
                             ": add it there, so that it runs against every server");
  }
}

}  // namespace ibtest
