#ifndef IBTEST_PROCESS_TEMP_FOLDER_H_
#define IBTEST_PROCESS_TEMP_FOLDER_H_

#include <functional>
#include <string>

namespace ibtest {

// The test process's own temporary folder, made with mkdtemp under $TMPDIR
// (or /tmp) on the first call and returned as an absolute path without a
// final slash. The folder and everything in it are removed when the process
// that made it ends normally (return from main or exit()); a forked child
// that calls exit() leaves it alone. Throws std::runtime_error when the folder
// cannot be made, or when called after the process-end cleanup has run.
// Thread-safe.
const std::string& ProcessTempFolder();

// Registers `action` to run when the process that made the temporary folder
// ends normally, before the folder is removed; actions run last registered
// first. Used to stop processes that keep files open in the folder. Actions
// must not throw.
void AtProcessEnd(std::function<void()> action);

// Removes `path` and, for a folder, everything below it, without following
// symbolic links. A missing path is not an error; other failures are ignored.
void RemoveTree(const std::string& path) noexcept;

}  // namespace ibtest

#endif  // IBTEST_PROCESS_TEMP_FOLDER_H_
