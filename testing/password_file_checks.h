#ifndef IBTEST_PASSWORD_FILE_CHECKS_H_
#define IBTEST_PASSWORD_FILE_CHECKS_H_

// The rules of the installation's default password file, which both tools
// read with a reader of their own: each check makes its files in the
// process's temporary folder and reports through gtest's EXPECT macros.

#include <functional>
#include <string>

namespace ibtest {

// A tool's reader: the password in the file at a path, or a
// std::runtime_error with the tool's message.
using PasswordReader = std::function<std::string(const std::string& path)>;

// A tool's reader of an open file: the first line from the descriptor's
// offset, or a std::runtime_error with the tool's message naming `path`.
using PasswordLineReader = std::function<std::string(int fd, const std::string& path)>;

// The password is the first line without its line end (CR LF or LF), blanks
// kept.
void CheckFirstLineIsThePassword(const PasswordReader& read);
// A first line of up to 255 bytes is the password, a longer one is refused,
// and no more than 257 bytes (the longest password and CR LF) are read of a
// file of any size.
void CheckReadingStopsAfterTheLongestPassword(const PasswordReader& read,
                                              const PasswordLineReader& read_line);
// The owner and the group may have any right; others none.
void CheckOwnerAndGroupMayReadOthersNot(const PasswordReader& read);
// No file at the path (nor folder above it, nor a path at all): no password.
void CheckNoFileMeansNoPassword(const PasswordReader& read);
// A folder or a device is refused; a symbolic link is followed; another
// failure names the file and the system's reason.
void CheckOnlyARegularFileIsRead(const PasswordReader& read);
// A FIFO is refused without waiting for a writer.
void CheckAFifoIsRefusedWithoutWaiting(const PasswordReader& read);

// Runs `work` on another thread and returns what it returns. Should it not
// end within a minute (a read waiting on the FIFO `fifo`), the check fails
// and the FIFO is opened for writing, which ends the wait.
std::string WithoutWaitingForAWriter(const std::string& fifo,
                                     const std::function<std::string()>& work);

}  // namespace ibtest

#endif  // IBTEST_PASSWORD_FILE_CHECKS_H_
