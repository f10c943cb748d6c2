// Stopping the client library's calls for the end of the process: the stop
// waits for the call in progress to return. In a binary of its own, and in
// a child process, since the calls stay stopped for good.

#include "client_calls.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fixture_database.h"
#include "test_connection.h"

namespace ibx {
namespace {

void Sleep(long milliseconds) {
  timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000};
  nanosleep(&pause, nullptr);
}

// A few seconds of the engine's work in one call: a loop in a block. (Five
// million turns took about 0.3 s on a fast machine: the call could end
// just as the stop began, before the caller had noted its return.)
const char kLongCall[] =
    "execute block as declare i integer = 0; begin while (i < 25000000) do i = i + 1; end";

// In the child: one thread in a long call, the other stopping the calls.
// Exit codes: 0 the stop returned after the call, 3 before it, 4 the stop
// timed out, 5 the call failed.
[[noreturn]] void StopDuringACall(const std::string& database) {
  std::atomic<bool> in_call{false};
  std::atomic<bool> returned{false};
  std::atomic<bool> failed{false};
  std::thread caller([&] {
    try {
      TestConnection connection(database);
      std::unique_ptr<TIBSQL> sql = connection.Statement(kLongCall);
      in_call.store(true);
      sql->ExecImmediate();
      returned.store(true);
    } catch (...) {
      failed.store(true);
    }
    // Any further call (the components' release) waits for good.
    for (;;) Sleep(1000);
  });
  caller.detach();
  while (!in_call.load() && !failed.load()) Sleep(1);
  // Well inside the call by then.
  Sleep(300);
  const bool stopped = StopClientCalls(std::chrono::seconds(60));
  _exit(failed.load() ? 5 : !stopped ? 4 : returned.load() ? 0 : 3);
}

TEST(ClientCalls, TheStopWaitsForTheCallInProgress) {
  const std::string database = ibtest::DatabaseFromSql("create table t (x integer);\n");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) StopDuringACall(database);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The process ended between two calls: the database opens at once.
  EXPECT_EQ(ibtest::QueryColumn(database, "select count(*) from t"),
            std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace ibx
