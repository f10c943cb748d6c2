// The large-stack thread, its waiter that takes the termination signals, and
// the stack's bounds.

// mdprune drops a graph depth first, one nested call per level, and in
// embedded mode the engine's calls run on the same stack. Rather than turn
// the recursion into an explicit stack of its own (every step of the
// constraint and index rules would become a state of a machine), the drop
// runs on a thread with a stack sized for graphs as deep as memory allows,
// and each level checks that room is left, so that running out of stack is
// an error with a message rather than a crash.
//
// The thread that waits for it takes the termination signals: every thread
// of the run, the database engine's own included, is made with them
// blocked, so none of them can be cut short where that must not happen.

#include "engine/stack.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <exception>

#include "client_calls.h"

namespace mdprune {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kLargeStack = 1024 * kMiB;
constexpr std::size_t kSmallestStack = 64 * kMiB;

std::atomic<int> holds{0};

sigset_t TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&set, signal);
  return set;
}

// The signal by which the work's thread says that it has ended.
int DoneSignal() { return SIGRTMIN + 3; }

struct Work {
  const std::function<int()>* work;
  pthread_t waiter;
  int result = 0;
  std::exception_ptr error;
};

void* RunWork(void* argument) {
  Work& work = *static_cast<Work*>(argument);
  try {
    work.result = (*work.work)();
  } catch (...) {
    work.error = std::current_exception();
  }
  pthread_kill(work.waiter, DoneSignal());
  return nullptr;
}

// How long the end waits for a call into the client library to return:
// longer than the run's lock waits.
constexpr std::chrono::seconds kCallWait{15};

// Ends the process by `signal`, as it would have ended without the waiting
// thread, once no step holds it back and no call into the client library
// is in progress: an embedded engine cut short inside a call can leave the
// database's lock table locked for every later process.
[[noreturn]] void Terminate(int signal) {
  while (holds.load() > 0) {
    timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
  ibx::StopClientCalls(kCallWait);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  // Only when the signal is ignored by default, which these are not.
  _exit(128 + signal);
}

}  // namespace

int RunOnLargeStack(const std::function<int()>& work) {
  sigset_t waited = TerminationSignals();
  sigaddset(&waited, DoneSignal());
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &waited, &previous);
  Work state{&work, pthread_self(), 0, nullptr};
  for (std::size_t size = kLargeStack; size >= kSmallestStack; size /= 2) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) break;
    pthread_t thread;
    bool started = pthread_attr_setstacksize(&attributes, size) == 0 &&
                   pthread_create(&thread, &attributes, RunWork, &state) == 0;
    pthread_attr_destroy(&attributes);
    if (!started) continue;
    for (;;) {
      int signal = 0;
      if (sigwait(&waited, &signal) != 0) continue;
      if (signal == DoneSignal()) break;
      Terminate(signal);
    }
    pthread_join(thread, nullptr);
    // A signal that came while the work was ending still ends the process.
    const sigset_t termination = TerminationSignals();
    const timespec now{0, 0};
    const int pending = sigtimedwait(&termination, nullptr, &now);
    if (pending > 0) Terminate(pending);
    // The termination signals stay blocked: the client library, once
    // loaded, handles them itself by starting its own shutdown on a thread
    // of its own, which would then run while exit() takes the library's
    // objects apart, and crash. The run is over; the process ends with its
    // status.
    sigset_t kept = previous;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&kept, signal);
    pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    if (state.error) std::rethrow_exception(state.error);
    return state.result;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return work();
}

HoldTerminationSignals::HoldTerminationSignals() : restore_(false) {
  ++holds;
  // On the calling thread too, for a run that could not get a thread of its
  // own and so takes its signals itself.
  sigset_t set = TerminationSignals();
  restore_ = pthread_sigmask(SIG_BLOCK, &set, &previous_) == 0;
}

HoldTerminationSignals::~HoldTerminationSignals() {
  --holds;
  if (restore_) pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

StackBounds CurrentStack() {
  StackBounds bounds;
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return bounds;
  void* low = nullptr;
  std::size_t size = 0;
  int failed = pthread_attr_getstack(&attributes, &low, &size);
  pthread_attr_destroy(&attributes);
  if (failed != 0 || low == nullptr || size == 0) return bounds;
  // The engine's deepest calls (compiling a request, a drop's own work) need
  // far less than this.
  const std::size_t reserve = std::min<std::size_t>(4 * kMiB, size / 4);
  bounds.low = static_cast<const char*>(low);
  bounds.limit = bounds.low + reserve;
  bounds.high = bounds.low + size;
  return bounds;
}

}  // namespace mdprune
