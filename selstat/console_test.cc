// Console lines in their console form (control characters as escapes), and
// console lines that cannot be written: an error like any other, reported
// (as far as the console still takes it) after the connection is released.

#include "console.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "EIBError.h"
#include "command_line.h"
#include "fixture_database.h"
#include "run.h"
#include "stream_checks.h"
#include "test_support.h"

namespace selstat {
namespace {

using support::Lines;
using support::UpdatingIndex;

using ibtest::FailingBuffer;
using ibtest::WriteError;

TEST(Console, LinesAndEachLineOfAMessageAreWrittenInTheirConsoleForm) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"selstat: updating index IDX_A ", "selstat: updating index IDX_A "},
      {"x\r\nselstat: commit", "x\\r\\nselstat: commit"},
      {"a\tb\x1B[2K\x7F\x01", "a\\tb\\x1B[2K\\x7F\\x01"},
      {"\xD0\x98\xD0\xBD\xD0\xB4 \xC3\xA9", "\xD0\x98\xD0\xBD\xD0\xB4 \xC3\xA9"},
      {"C:\\db\\base.fdb", "C:\\db\\base.fdb"},
      {"dir\\new\\b", "dir\\\\new\\b"},
      {"\\\\ \\\r \\x \\", "\\\\\\ \\\\\\r \\\\x \\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.text));
    EXPECT_EQ(ConsoleForm(c.text), c.shown);
    std::ostringstream out;
    Console console(out);
    console.WriteLine(c.text);
    EXPECT_TRUE(console.TryWriteLine(c.text));
    EXPECT_EQ(out.str(), c.shown + "\r\n" + c.shown + "\r\n");
  }
  std::ostringstream out;
  Console console(out);
  EXPECT_TRUE(console.TryWriteMessage(ibx::EIBError(
      std::vector<std::string>{"unsuccessful metadata update", "ALTER INDEX x\r\ny failed"}, 0,
      0, {})));
  EXPECT_TRUE(console.TryWriteMessage(MessageLinesError({"first", "second\n"})));
  EXPECT_TRUE(console.TryWriteMessage(std::runtime_error("one\r\nline")));
  EXPECT_EQ(out.str(),
            "unsuccessful metadata update\r\nALTER INDEX x\\r\\ny failed\r\n"
            "first\r\nsecond\\n\r\none\\r\\nline\r\n");
}

TEST(Console, ALineThatCannotBeWrittenThrowsWithTheSystemsReason) {
  struct Case {
    int error;
    const char* message;
  };
  const Case cases[] = {
      {ENOSPC, "cannot write to standard output: No space left on device"},
      {EPIPE, "cannot write to standard output: Broken pipe"},
      {EBADF, "cannot write to standard output: Bad file descriptor"},
      // A stream that fails without any system error.
      {0, "cannot write to standard output: Input/output error"},
  };
  for (const Case& c : cases) {
    FailingBuffer buffer(1, INT_MAX, c.error);
    std::ostream out(&buffer);
    Console console(out);
    errno = 0;
    EXPECT_EQ(WriteError([&] { console.WriteLine("first"); }), "written");
    EXPECT_EQ(WriteError([&] { console.WriteLine("second"); }), c.message);
    // A stream that failed once stays failed for further lines.
    EXPECT_NE(WriteError([&] { console.WriteLine("third"); }), "written");
    EXPECT_EQ(buffer.Text(), "first\r\n");
  }
}

TEST(Console, TheLastLineIsTriedOnceMoreAndNeverThrows) {
  {
    // Refused once: the retry writes it.
    FailingBuffer buffer(0, 1, EPIPE);
    std::ostream out(&buffer);
    Console console(out);
    EXPECT_NE(WriteError([&] { console.WriteLine("lost"); }), "written");
    EXPECT_TRUE(console.TryWriteLine("message"));
    EXPECT_EQ(buffer.Text(), "message\r\n");
  }
  {
    FailingBuffer buffer(0, INT_MAX, ENOSPC);
    std::ostream out(&buffer);
    Console console(out);
    EXPECT_FALSE(console.TryWriteLine("message"));
    EXPECT_EQ(buffer.Text(), "");
  }
  {
    // Even a stream set to throw on failure does not make it throw.
    FailingBuffer buffer(0, INT_MAX, ENOSPC);
    std::ostream out(&buffer);
    out.exceptions(std::ios::badbit | std::ios::failbit);
    Console console(out);
    EXPECT_FALSE(console.TryWriteLine("message"));
    EXPECT_EQ(buffer.Text(), "");
  }
}

const double kTolerance = 1e-6;

struct Outcome {
  int exit_code;
  std::string out;
};

Outcome RunOn(const std::vector<std::string>& arguments, FailingBuffer& buffer) {
  Settings settings = ReadCommandLine(arguments);
  settings.PasswordFile = ibtest::TempPath("selstat-no-password-file");
  std::ostream out(&buffer);
  int exit_code = selstat::Run(settings, out);
  return {exit_code, buffer.Text()};
}

// selstat.sql: three selected indices (COLOURS_SHADE, COLOURS_TONE,
// SIZES_CODE), so line 4 is the first index's and line 7 the commit's.
TEST(Run, ALineThatCannotBeWrittenEndsTheRunLikeAnyOtherError) {
  const std::string head_lines = "selstat: fetch out index names\r\nselstat: updating indices\r\n";
  {
    // Nothing can be written: the run ends before it attaches.
    std::string database = ibtest::FixtureCopy("selstat.sql");
    FailingBuffer buffer(0, INT_MAX, ENOSPC);
    Outcome run = RunOn({database}, buffer);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(support::Statistics(database, "COLOURS_SHADE"), 0.0);
  }
  {
    // The first index's line fails: its statement is never sent.
    std::string database = ibtest::FixtureCopy("selstat.sql");
    FailingBuffer buffer(3, 1, EPIPE);
    Outcome run = RunOn({database}, buffer);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "selstat: connecting database " + database + "\r\n" + head_lines +
                           "cannot write to standard output: Broken pipe\r\n");
    EXPECT_EQ(support::Statistics(database, "COLOURS_SHADE"), 0.0);
  }
  {
    // The commit's line fails: the release commits what was done, as after
    // any other error.
    std::string database = ibtest::FixtureCopy("selstat.sql");
    FailingBuffer buffer(6, 1, ENOSPC);
    Outcome run = RunOn({database}, buffer);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "selstat: connecting database " + database + "\r\n" + head_lines +
                           UpdatingIndex("COLOURS_SHADE") + "\r\n" +
                           UpdatingIndex("COLOURS_TONE") + "\r\n" +
                           UpdatingIndex("SIZES_CODE") + "\r\n" +
                           "cannot write to standard output: No space left on device\r\n");
    EXPECT_NEAR(support::Statistics(database, "SIZES_CODE").value_or(-1), 1.0 / 4,
                kTolerance);
  }
}

TEST(Run, AUsageTextThatCannotBeWrittenIsAnError) {
  FailingBuffer never(0, INT_MAX, ENOSPC);
  Outcome run = RunOn({}, never);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, "");

  FailingBuffer once(1, 1, ENOSPC);
  run = RunOn({}, once);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, Lines({"please retry, specifing an option",
                            "cannot write to standard output: No space left on device"}));
}

}  // namespace
}  // namespace selstat
