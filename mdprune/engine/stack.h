// The thread the drop runs on: a stack for deep graphs, its bounds, and the
// termination signals kept from cutting a step short. It knows no catalog.

#ifndef MDPRUNE_ENGINE_STACK_H_
#define MDPRUNE_ENGINE_STACK_H_

#include <signal.h>

#include <functional>

namespace mdprune {

// Runs `work` on a thread of its own whose stack is large enough for deep
// dependency graphs (1 GiB of address space, of which only what is used
// takes memory; less when the system refuses that much), waits for it and
// returns its result. Exceptions of `work` are passed on to the caller.
// When no such thread can be made, `work` runs on the calling thread.
//
// A termination signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) ends the process
// as it would without this, except while a HoldTerminationSignals is alive
// (then it takes effect when the last one ends), and never inside a call
// into the client library (it waits for the call to return, at most 15
// seconds; see ibx::StopClientCalls). One that comes while the work ends
// ends the process before this returns; once it has returned, they stay
// blocked on the calling thread, so that one that comes while the process
// exits leaves it to end with its status (the client library's own
// handlers for them would run while exit() takes the library apart).
int RunOnLargeStack(const std::function<int()>& work);

// While alive, termination signals wait (see RunOnLargeStack): for a step
// that must not be cut in two, such as a prepared transaction and its
// rollback. Not copyable.
class HoldTerminationSignals {
 public:
  HoldTerminationSignals();
  ~HoldTerminationSignals();
  HoldTerminationSignals(const HoldTerminationSignals&) = delete;
  HoldTerminationSignals& operator=(const HoldTerminationSignals&) = delete;

 private:
  bool restore_;
  sigset_t previous_;
};

// The calling thread's stack: where it lies, and the lowest address that
// it may reach while leaving room for the database engine's own calls,
// which run on the same stack when the database is opened embedded. All
// null when the stack's extent is unknown.
struct StackBounds {
  const char* low = nullptr;
  const char* limit = nullptr;
  const char* high = nullptr;

  // True when the frame of the calling function lies on this stack below
  // the limit.
  bool Exhausted(const void* frame) const {
    const char* here = static_cast<const char*>(frame);
    return limit != nullptr && here >= low && here < limit;
  }
};
StackBounds CurrentStack();

}  // namespace mdprune

#endif  // MDPRUNE_ENGINE_STACK_H_
