#ifndef IBX_CLIENT_CALLS_H_
#define IBX_CLIENT_CALLS_H_

#include <chrono>

namespace ibx {

// For a process that is about to end by a signal: stops the layer's calls
// into the client library and waits, at most `max_wait`, for those in
// progress to return. Any thread that calls into the library afterwards
// waits there until the process ends.
//
// An embedded engine runs inside the process and keeps its lock table in
// memory that it shares with every other process that opens the database:
// a process killed in the middle of a call may hold that table's mutex
// for good, and the next process to open the database then hangs. Between
// two calls the engine holds no such lock for the caller. Returns true when
// no call is in progress any more, false when one still was after
// `max_wait` (a call that waits for a lock, or for a server that does not
// answer). Never throws.
bool StopClientCalls(std::chrono::milliseconds max_wait) noexcept;

}  // namespace ibx

#endif  // IBX_CLIENT_CALLS_H_
