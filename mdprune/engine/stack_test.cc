// The termination signals around the large-stack thread: what the calling
// thread is left with once the work has ended, and the end by a signal.

#include "engine/stack.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <string>

namespace mdprune {
namespace {

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Once the work has ended, the calling thread keeps the termination signals
// blocked, whatever it had before: one that comes while the process exits
// must not reach the client library's own handlers for them, which start a
// shutdown on a thread of the library while exit() takes the library apart.
TEST(LargeStack, TheTerminationSignalsStayBlockedOnceTheWorkHasEnded) {
  sigset_t before;
  sigemptyset(&before);
  for (int signal : kTerminationSignals) sigaddset(&before, signal);
  sigset_t saved;
  ASSERT_EQ(pthread_sigmask(SIG_UNBLOCK, &before, &saved), 0);
  EXPECT_EQ(RunOnLargeStack([] { return 7; }), 7);
  sigset_t after;
  ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &saved, &after), 0);
  for (int signal : kTerminationSignals) {
    EXPECT_TRUE(sigismember(&after, signal)) << signal;
  }
}

// A signal that the work's own step holds back until the step has ended
// still ends the process, by that signal.
TEST(LargeStackDeathTest, ASignalHeldByAStepEndsTheProcessByIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int signal : kTerminationSignals) {
    SCOPED_TRACE(std::to_string(signal));
    EXPECT_EXIT(
        {
          RunOnLargeStack([signal] {
            HoldTerminationSignals hold;
            kill(getpid(), signal);
            return 0;
          });
          _exit(0);
        },
        testing::KilledBySignal(signal), "");
  }
}

}  // namespace
}  // namespace mdprune
