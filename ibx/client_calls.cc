#include "client_calls.h"

#include <time.h>

#include <atomic>

#include "client_api.h"

namespace ibx {
namespace {

std::atomic<int> calls_in_progress{0};
std::atomic<bool> stopped{false};

void Sleep(long nanoseconds) {
  timespec pause{0, nanoseconds};
  nanosleep(&pause, nullptr);
}

}  // namespace

namespace client {

CallInProgress::CallInProgress() noexcept {
  for (;;) {
    while (stopped.load()) Sleep(100000000);
    calls_in_progress.fetch_add(1);
    // Counted before the second look: StopClientCalls either sees this call
    // or this call sees that calls are stopped.
    if (!stopped.load()) return;
    calls_in_progress.fetch_sub(1);
  }
}

CallInProgress::~CallInProgress() { calls_in_progress.fetch_sub(1); }

}  // namespace client

bool StopClientCalls(std::chrono::milliseconds max_wait) noexcept {
  stopped.store(true);
  const auto deadline = std::chrono::steady_clock::now() + max_wait;
  while (calls_in_progress.load() > 0) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    Sleep(1000000);
  }
  return true;
}

}  // namespace ibx
