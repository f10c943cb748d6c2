// What main sets up before anything else: descriptors 0 to 2 open, SIGPIPE
// ignored. Process-wide; it knows nothing of the run.

#ifndef MDPRUNE_COMMAND_LINE_STANDARD_DESCRIPTORS_H_
#define MDPRUNE_COMMAND_LINE_STANDARD_DESCRIPTORS_H_

namespace mdprune {

// Makes sure that file descriptors 0, 1 and 2 are open, opening /dev/null
// (read and write) on each one that is closed. Called first thing in main:
// a tool started with them closed (`mdprune -database db <&- >&-`, as some
// schedulers do) would otherwise find the database engine's own files (its
// lock and shared-memory files, a network connection) on them, and its
// console lines would be written into those. Returns false when a closed one cannot be
// filled; the process must then not go on. Never throws.
bool OpenStandardDescriptors() noexcept;

// Ignores SIGPIPE for the process, so that writing to a pipe whose reader has
// gone fails with EPIPE (a write error the run reports) instead of ending the
// process by the signal.
void IgnoreBrokenPipes() noexcept;

}  // namespace mdprune

#endif  // MDPRUNE_COMMAND_LINE_STANDARD_DESCRIPTORS_H_
