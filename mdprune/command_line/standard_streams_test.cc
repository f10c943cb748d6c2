// mdprune and its standard descriptors: closed ones at start, and console
// lines that cannot be written, an error that ends the run like any other.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <initializer_list>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixture_database.h"
#include "run_program.h"
#include "stream_checks.h"
#include "test_server.h"
#include "command_line/command_line.h"
#include "command_line/console.h"
#include "command_line/standard_descriptors.h"
#include "run/run.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

using Names = std::vector<std::string>;

const Names kAllViews = {"LONELY", "V1", "V2", "V3"};

using ibtest::FailingBuffer;
using ibtest::WriteError;

TEST(Console, ALineThatCannotBeWrittenThrowsWithTheSystemsReason) {
  struct Case {
    int error;
    const char* message;
  };
  const Case cases[] = {
      {ENOSPC, "cannot write to standard output: No space left on device"},
      {EPIPE, "cannot write to standard output: Broken pipe"},
      {EBADF, "cannot write to standard output: Bad file descriptor"},
      {0, "cannot write to standard output: Input/output error"},
  };
  for (const Case& c : cases) {
    FailingBuffer buffer(1, INT_MAX, c.error);
    std::ostream out(&buffer);
    Console console(out);
    errno = 0;
    EXPECT_EQ(WriteError([&] { console.Line("first"); }), "written");
    EXPECT_EQ(WriteError([&] { console.Line("second"); }), c.message);
    EXPECT_NE(WriteError([&] { console.Line("third"); }), "written");
    EXPECT_EQ(buffer.Text(), "first\r\n");
  }
}

TEST(Console, TheLastLineIsTriedOnceMoreAndNeverThrows) {
  {
    FailingBuffer buffer(0, 1, EPIPE);
    std::ostream out(&buffer);
    Console console(out);
    EXPECT_NE(WriteError([&] { console.Line("lost"); }), "written");
    EXPECT_TRUE(console.TryLine("message"));
    EXPECT_EQ(buffer.Text(), "message\r\n");
  }
  {
    FailingBuffer buffer(0, INT_MAX, ENOSPC);
    std::ostream out(&buffer);
    out.exceptions(std::ios::badbit | std::ios::failbit);
    Console console(out);
    EXPECT_FALSE(console.TryLine("message"));
    EXPECT_FALSE(console.TryLine("message"));
    EXPECT_EQ(buffer.Text(), "");
  }
}

Outcome RunWith(const std::vector<std::string>& args, FailingBuffer& buffer) {
  RunSettings settings = ReadCommandLine(args);
  settings.password_file = ibtest::TempPath("no-password-file");
  std::ostream out(&buffer);
  int exit_code = mdprune::Run(settings, out);
  return {exit_code, buffer.Text()};
}

TEST(Run, ALineThatCannotBeWrittenEndsTheRunLikeAnyOtherError) {
  {
    // The heading fails: nothing is dropped.
    std::string db = ibtest::FixtureCopy("mdprune.sql");
    FailingBuffer buffer(0, INT_MAX, ENOSPC);
    Outcome run = RunWith({"-database", db, "-v", "lonely", "-x", "e2"}, buffer);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(Catalog(db, kViews), kAllViews);
    EXPECT_EQ(Catalog(db, kExceptions), (Names{"E1", "E2", "LONELY"}));
  }
  {
    // The second object's line fails: the first stays dropped (the release
    // commits it, as after any other error), the second is never reached.
    std::string db = ibtest::FixtureCopy("mdprune.sql");
    FailingBuffer buffer(2, 1, EPIPE);
    Outcome run = RunWith({"-database", db, "-v", "lonely", "-x", "e2"}, buffer);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, Lines({"dropping metadata: ", "LONELY (v)",
                              "cannot write to standard output: Broken pipe"}));
    EXPECT_EQ(Catalog(db, kViews), (Names{"V1", "V2", "V3"}));
    EXPECT_EQ(Catalog(db, kExceptions), (Names{"E1", "E2", "LONELY"}));
  }
}

TEST(Run, AUsageTextThatCannotBeWrittenLeavesTheRun) {
  // The run lets the error out; main reports it and ends with 2 (see the
  // program's test below).
  FailingBuffer buffer(3, INT_MAX, ENOSPC);
  RunSettings settings = ReadCommandLine({});
  std::ostream out(&buffer);
  EXPECT_EQ(WriteError([&] { mdprune::Run(settings, out); }),
            "cannot write to standard output: No space left on device");
  EXPECT_EQ(buffer.Text(), Lines({"", "Sintax: mdprune [options]", ""}));
}

// The descriptors are the process's own: each case runs in a child process
// (a death test), which ends with 0 when every check held.
class StandardDescriptors : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(StandardDescriptors, ClosedOnesAreOpenedOnDevNullOpenOnesAreLeftAlone) {
  const std::initializer_list<int> closed_sets[] = {{}, {0}, {1}, {2}, {0, 1}, {1, 2}, {0, 1, 2}};
  for (const std::initializer_list<int>& closed : closed_sets) {
    std::string title;
    for (int fd : closed) title += std::to_string(fd) + " ";
    SCOPED_TRACE("closed: " + title);
    EXPECT_EXIT(::_exit(ibtest::CheckStandardDescriptors(closed, OpenStandardDescriptors)),
        ::testing::ExitedWithCode(0), "");
  }
}

TEST_F(StandardDescriptors, BrokenPipesAreIgnored) {
  EXPECT_EXIT(::_exit(ibtest::CheckBrokenPipesIgnored(IgnoreBrokenPipes)),
      ::testing::ExitedWithCode(0), "");
}

const std::vector<std::string> kCleanEnvironment = {"ISC_USER", "ISC_PASSWORD"};

// Started with descriptors 0 and 1 closed, the engine's own files (embedded:
// its lock and trace files) or the connection (through a server) would take
// them, and the tree be written into those. It goes nowhere instead, and
// the work is done.
TEST(Program, StartedWithStandardInputAndOutputClosed) {
  const ibtest::StandardStreams closed = {true, ibtest::StandardStreams::Output::kClosed};
  {
    // A lock folder of this test's own: what a faulty run leaves there can
    // stall nothing else.
    const std::string lock_folder = ibtest::TempPath("mdprune-closed-lock");
    ASSERT_EQ(::mkdir(lock_folder.c_str(), 0770), 0);
    std::string db = ibtest::FixtureCopy("mdprune.sql");
    std::vector<std::string> env = kCleanEnvironment;
    env.push_back("FIREBIRD_LOCK=" + lock_folder);
    ibtest::ProgramResult run = ibtest::RunProgramWithStreams(
        MDPRUNE_BINARY, {"-database", db, "-v", "lonely", "-x", "e2"}, closed, env);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    // Another embedded attach on the same lock folder, ended after 60
    // seconds if it hangs.
    ibtest::ProgramResult attach = ibtest::RunProgramWithInput(
        "timeout", {"-s", "KILL", "60", MDPRUNE_ISQL, "-q", db},
        "select count(*) from rdb$relations where rdb$relation_name = 'LONELY';\n",
        {"FIREBIRD_LOCK=" + lock_folder, "ISC_USER", "ISC_PASSWORD"});
    EXPECT_EQ(attach.exit_code, 0) << attach.out << attach.err;
    EXPECT_EQ(attach.err, "");
    EXPECT_NE(attach.out.find(" 0 \n"), std::string::npos) << attach.out;
    EXPECT_EQ(Catalog(db, kViews), (Names{"V1", "V2", "V3"}));
    EXPECT_EQ(Catalog(db, kExceptions), (Names{"E1", "LONELY"}));
  }
  {
    // -silent: nothing at all to print.
    ibtest::TestServer& server = ibtest::TestServer::Instance();
    std::string db = server.Dsn(server.NewDatabase("mdprune.sql"));
    ibtest::ProgramResult run = ibtest::RunProgramWithStreams(
        MDPRUNE_BINARY,
        {"-database", db, "-user", server.User(), "-password", server.Password(), "-silent",
         "-v", "lonely", "-x", "e2"},
        closed, kCleanEnvironment);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Catalog(db, kViews, 0, server.User(), server.Password()),
              (Names{"V1", "V2", "V3"}));
    EXPECT_EQ(Catalog(db, kExceptions, 0, server.User(), server.Password()),
              (Names{"E1", "LONELY"}));
  }
}

// A full disk, a reader that has gone: the heading fails before any drop,
// and the run ends with exit code 2 (not by SIGPIPE).
TEST(Program, OutputThatCannotBeWrittenEndsTheRunBeforeAnyDrop) {
  using Output = ibtest::StandardStreams::Output;
  for (Output output : {Output::kFull, Output::kBrokenPipe}) {
    SCOPED_TRACE(output == Output::kFull ? "/dev/full" : "pipe without reader");
    const ibtest::StandardStreams streams = {false, output};
    std::string db = ibtest::FixtureCopy("mdprune.sql");
    ibtest::ProgramResult run = ibtest::RunProgramWithStreams(
        MDPRUNE_BINARY, {"-database", db, "-v", "lonely", "-x", "e2"}, streams,
        kCleanEnvironment);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Catalog(db, kViews), kAllViews);
    EXPECT_EQ(Catalog(db, kExceptions), (Names{"E1", "E2", "LONELY"}));

    // The usage text as well: 2, not 1.
    run = ibtest::RunProgramWithStreams(MDPRUNE_BINARY, {}, streams, kCleanEnvironment);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
}  // namespace mdprune
