// The default password file: what is read from it, which files are refused,
// and a refused file ending the whole run before any attach.

#include "command_line/default_password.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "fixture_database.h"
#include "password_file_checks.h"
#include "run/run.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

std::string NotRegular(const std::string& path) {
  return "default password file " + path + " is not a regular file";
}

TEST(ReadDefaultPassword, IsTheFirstLineWithoutItsLineEnd) {
  ibtest::CheckFirstLineIsThePassword(ReadDefaultPassword);
}

TEST(ReadDefaultPassword, ReadsNoMoreThanTheLongestPassword) {
  ibtest::CheckReadingStopsAfterTheLongestPassword(ReadDefaultPassword, ReadPasswordLine);
}

TEST(ReadDefaultPassword, OwnerAndGroupMayHaveAccessOtherUsersNone) {
  ibtest::CheckOwnerAndGroupMayReadOthersNot(ReadDefaultPassword);
}

TEST(ReadDefaultPassword, NoFileMeansNoDefaultPassword) {
  ibtest::CheckNoFileMeansNoPassword(ReadDefaultPassword);
}

TEST(ReadDefaultPassword, OnlyARegularFileIsRead) {
  ibtest::CheckOnlyARegularFileIsRead(ReadDefaultPassword);
}

TEST(ReadDefaultPassword, AFifoIsRefusedWithoutWaitingForAWriter) {
  ibtest::CheckAFifoIsRefusedWithoutWaiting(ReadDefaultPassword);
}

// The whole run: the refusal is its one line, before anything is attached
// (the database does not exist; it is never tried).
TEST(Run, APasswordFileThatIsNotARegularFileEndsTheRun) {
  std::string fifo = ibtest::TempPath("run-password-fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string folder = ibtest::TempPath("run-password-folder");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  for (const std::string& path : {fifo, folder}) {
    SCOPED_TRACE(path);
    RunSettings settings = ReadCommandLine(
        {"-database", ibtest::TempPath("never-opened.fdb"), "-v", "v1"});
    settings.password_file = path;
    Outcome run = {0, ""};
    std::string out = ibtest::WithoutWaitingForAWriter(fifo, [&] {
      std::ostringstream text;
      run.exit_code = mdprune::Run(settings, text);
      return text.str();
    });
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(out, Lines({NotRegular(path)}));
  }
}

}  // namespace
}  // namespace mdprune
