// Runs the built program, for what only the process shows: the exit code,
// the bytes on standard output, and nothing on standard error.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixture_database.h"
#include "run_program.h"
#include "test_server.h"
#include "test_support.h"

namespace selstat {
namespace {

using support::Lines;
using support::UpdatingIndex;

// The client library would otherwise take a user name or password from
// these when the command line gives none.
const std::vector<std::string> kCleanEnvironment = {"ISC_USER", "ISC_PASSWORD"};

ibtest::ProgramResult RunSelstat(const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& env = {}) {
  std::vector<std::string> merged = kCleanEnvironment;
  merged.insert(merged.end(), env.begin(), env.end());
  return ibtest::RunProgram(SELSTAT_PROGRAM, arguments, merged);
}

TEST(SelstatProgram, ExitCodesAndOutputOfTheProcess) {
  std::string database = ibtest::FixtureCopy("selstat.sql");
  std::string quoted = ibtest::FixtureCopy("selstat_quoted_name.sql", 3);
  // A path outside ASCII reaches the engine as given under any locale.
  const std::string odd = ibtest::TempPath("selstat \xc3\xa4 \xd0\xb6.fdb");
  {
    const std::string copy = ibtest::FixtureCopy("selstat.sql");
    if (std::rename(copy.c_str(), odd.c_str()) != 0) throw std::runtime_error("rename " + odd);
  }
  // Without -u: all but the first, the primary key's.
  const std::vector<std::string> quoted_names = support::QuotedFixtureIndices();
  std::string quoted_out =
      Lines({"selstat: connecting database " + quoted, "selstat: fetch out index names",
             "selstat: updating indices"});
  for (std::size_t i = 1; i < quoted_names.size(); ++i) {
    quoted_out += UpdatingIndex(quoted_names[i]) + "\r\n";
  }
  quoted_out += "selstat: commit\r\n";
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> env;
    int exit_code;
    std::string out;
  };
  const Case cases[] = {
      {{},
       {},
       1,
       Lines({"please retry, specifing an option", "plausible options are:", "",
              " -user       default user name", " -password   default password",
              " -c          commit after each index",
              " -s          include system defined indices",
              " -u          include unique indices",
              " -nodbtriggers  do not run the database triggers", " \"database name\""})},
      {{"--x"}, {}, 2, Lines({"unknown option --x"})},
      {{database, "-x"}, {}, 2, Lines({"unknown option -x"})},
      {{"-"}, {}, 2, Lines({"unknown option -"})},
      {{"-c"}, {}, 2,
       Lines({"selstat: connecting database ", "Database name is missing"})},
      {{"-C", database},
       {"LC_ALL=C.UTF-8"},
       0,
       Lines({"selstat: connecting database " + database,
              "selstat: fetch out index names", "selstat: updating indices",
              UpdatingIndex("COLOURS_SHADE"), "selstat: commit retaining",
              UpdatingIndex("COLOURS_TONE"), "selstat: commit retaining",
              UpdatingIndex("SIZES_CODE"), "selstat: commit retaining",
              "selstat: commit"})},
      {{quoted}, {}, 0, quoted_out},
      {{"-C", odd},
       {"LC_ALL=C"},
       0,
       Lines({"selstat: connecting database " + odd, "selstat: fetch out index names",
              "selstat: updating indices", UpdatingIndex("COLOURS_SHADE"),
              "selstat: commit retaining", UpdatingIndex("COLOURS_TONE"),
              "selstat: commit retaining", UpdatingIndex("SIZES_CODE"),
              "selstat: commit retaining", "selstat: commit"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    ibtest::ProgramResult result = RunSelstat(c.arguments, c.env);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
  }
  EXPECT_NEAR(support::Statistics(database, "SIZES_CODE").value_or(-1), 1.0 / 4, 1e-6);
  EXPECT_NEAR(support::Statistics(odd, "SIZES_CODE").value_or(-1), 1.0 / 4, 1e-6);
  EXPECT_NEAR(support::Statistics(quoted, "say \"cheese\"").value_or(-1), 1.0 / 3, 1e-6);
  EXPECT_EQ(support::Statistics(quoted, "pk of items"), 0.0);
}

// Another embedded attach, by isql, on `database` with the engine's lock
// folder `lock_folder`, ended after 60 seconds if it hangs: its exit code and
// what it printed. Reads a statistic, so the catalog must be readable.
ibtest::ProgramResult AttachWithTimeout(const std::string& database,
                                        const std::string& lock_folder) {
  return ibtest::RunProgramWithInput(
      "timeout", {"-s", "KILL", "60", SELSTAT_ISQL, "-q", database},
      "select count(*) from rdb$indices where rdb$statistics > 0.3;\n",
      {"FIREBIRD_LOCK=" + lock_folder, "ISC_USER", "ISC_PASSWORD"});
}

// Started with descriptors 0 and 1 closed, the engine's own files (embedded)
// or the connection (through a server) would take them, and the lines be
// written into those. The tool's lines go nowhere instead, and the work is
// done.
TEST(SelstatProgram, StartedWithStandardInputAndOutputClosed) {
  const ibtest::StandardStreams closed = {true, ibtest::StandardStreams::Output::kClosed};
  {
    // A lock folder of this test's own: what a faulty run leaves there can
    // stall nothing else.
    const std::string lock_folder = ibtest::TempPath("selstat-closed-lock");
    ASSERT_EQ(::mkdir(lock_folder.c_str(), 0770), 0);
    std::string database = ibtest::FixtureCopy("selstat.sql");
    std::vector<std::string> env = kCleanEnvironment;
    env.push_back("FIREBIRD_LOCK=" + lock_folder);
    ibtest::ProgramResult result =
        ibtest::RunProgramWithStreams(SELSTAT_PROGRAM, {"-u", database}, closed, env);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    // COLOURS_SHADE (1/3) and COLOURS_TONE (1/2) are above 0.3.
    ibtest::ProgramResult attach = AttachWithTimeout(database, lock_folder);
    EXPECT_EQ(attach.exit_code, 0) << attach.out << attach.err;
    EXPECT_EQ(attach.err, "");
    EXPECT_NE(attach.out.find(" 2 \n"), std::string::npos) << attach.out;
    EXPECT_NEAR(support::Statistics(database, "COLOURS_ID").value_or(-1), 1.0 / 6, 1e-6);
    EXPECT_NEAR(support::Statistics(database, "SIZES_CODE").value_or(-1), 1.0 / 4, 1e-6);
  }
  {
    ibtest::TestServer& server = ibtest::TestServer::Instance();
    std::string dsn = server.Dsn(server.NewDatabase("selstat.sql"));
    ibtest::ProgramResult result = ibtest::RunProgramWithStreams(
        SELSTAT_PROGRAM, {"-user", server.User(), "-password", server.Password(), dsn},
        closed, kCleanEnvironment);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_NEAR(
        support::Statistics(dsn, "SIZES_CODE", server.User(), server.Password()).value_or(-1),
        1.0 / 4, 1e-6);
  }
}

// A full disk, a reader that has gone: the first line fails, before the
// database is attached, and the run ends with exit code 2 (not by SIGPIPE).
TEST(SelstatProgram, OutputThatCannotBeWrittenEndsTheRun) {
  using Output = ibtest::StandardStreams::Output;
  for (Output output : {Output::kFull, Output::kBrokenPipe}) {
    SCOPED_TRACE(output == Output::kFull ? "/dev/full" : "pipe without reader");
    const ibtest::StandardStreams streams = {false, output};
    std::string database = ibtest::FixtureCopy("selstat.sql");
    ibtest::ProgramResult result = ibtest::RunProgramWithStreams(
        SELSTAT_PROGRAM, {"-u", database}, streams, kCleanEnvironment);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(support::Statistics(database, "COLOURS_SHADE"), 0.0);
    EXPECT_EQ(support::Statistics(database, "COLOURS_ID"), 0.0);

    // The usage text as well: 2, not 1.
    result = ibtest::RunProgramWithStreams(SELSTAT_PROGRAM, {}, streams, kCleanEnvironment);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "");
  }
}

void WritePasswordFile(const std::string& content, mode_t mode) {
  {
    std::ofstream file(SELSTAT_TEST_PASSWORD_FILE, std::ios::binary | std::ios::trunc);
    file << content;
    if (!file) throw std::runtime_error("cannot write " SELSTAT_TEST_PASSWORD_FILE);
  }
  if (::chmod(SELSTAT_TEST_PASSWORD_FILE, mode) != 0) {
    throw std::runtime_error("cannot chmod " SELSTAT_TEST_PASSWORD_FILE);
  }
}

// A build of the program whose installation keeps the default password in
// SELSTAT_TEST_PASSWORD_FILE. One test walks through the states of that one
// file, so that no other test can see it change.
TEST(SelstatProgram, DefaultPasswordFromTheInstallation) {
  ibtest::TestServer& server = ibtest::TestServer::Instance();
  std::string dsn = server.Dsn(server.NewDatabase("selstat_no_index.sql"));
  const std::string success = Lines({"selstat: connecting database " + dsn,
                                     "selstat: fetch out index names",
                                     "selstat: updating indices", "selstat: commit"});
  const std::string refused = Lines(
      {"selstat: connecting database " + dsn,
       "Your user name and password are not defined. Ask your database "
       "administrator to set up a Firebird login"});
  auto run = [&](const std::vector<std::string>& arguments) {
    ibtest::ProgramResult result = ibtest::RunProgram(
        SELSTAT_TEST_INSTALLATION_PROGRAM, arguments, kCleanEnvironment);
    EXPECT_EQ(result.err, "");
    return result;
  };

  // What an earlier run that failed half-way may have left at the path.
  ::unlink(SELSTAT_TEST_PASSWORD_FILE);
  ::rmdir(SELSTAT_TEST_PASSWORD_FILE);

  // Configured: the file's first line is the password.
  WritePasswordFile(server.Password() + "\n", 0600);
  ibtest::ProgramResult result = run({dsn});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, success);

  WritePasswordFile(server.Password() + "\r\nsecond line\r\n", 0640);
  result = run({"-user", server.User(), dsn});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, success);

  // A file other users may read is refused before anything is built...
  WritePasswordFile(server.Password() + "\n", 0644);
  result = run({dsn});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, Lines({"default password file " SELSTAT_TEST_PASSWORD_FILE
                               " is open to other users; restrict it with chmod o-rwx"}));
  // ...but not read at all when the password is given.
  result = run({"-password", server.Password(), dsn});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, success);

  // A password other than the server's is sent, and refused.
  WritePasswordFile("not-" + server.Password() + "\n", 0600);
  result = run({dsn});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, refused);

  // Not configured: no password is sent.
  ASSERT_EQ(::unlink(SELSTAT_TEST_PASSWORD_FILE), 0);
  result = run({dsn});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, refused);

  // A symbolic link to a good file is that file.
  const std::string target = ibtest::TempPath("selstat-password-target");
  {
    std::ofstream file(target, std::ios::binary);
    file << server.Password() << "\n";
  }
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  ASSERT_EQ(::symlink(target.c_str(), SELSTAT_TEST_PASSWORD_FILE), 0);
  result = run({dsn});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, success);
  ASSERT_EQ(::unlink(SELSTAT_TEST_PASSWORD_FILE), 0);

  // Anything but a regular file is refused. A FIFO must not make the tool
  // wait for a writer: the run is ended after 60 seconds if it does.
  const std::string not_regular = Lines({"default password file " SELSTAT_TEST_PASSWORD_FILE
                                         " is not a regular file"});
  ASSERT_EQ(::mkdir(SELSTAT_TEST_PASSWORD_FILE, 0700), 0);
  result = run({dsn});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, not_regular);
  ASSERT_EQ(::rmdir(SELSTAT_TEST_PASSWORD_FILE), 0);

  ASSERT_EQ(::mkfifo(SELSTAT_TEST_PASSWORD_FILE, 0600), 0);
  std::vector<std::string> timed = {"-s", "KILL", "60", SELSTAT_TEST_INSTALLATION_PROGRAM, dsn};
  result = ibtest::RunProgram("timeout", timed, kCleanEnvironment);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, not_regular);
  EXPECT_EQ(result.err, "");
  ASSERT_EQ(::unlink(SELSTAT_TEST_PASSWORD_FILE), 0);
}

// Index names that hold control characters are shown in their console
// form, in the progress lines and in a server's message that echoes them:
// no name forges a line ("selstat: commit"), and each is sent exactly.
TEST(SelstatProgram, IndexNamesWithControlCharactersAreShownAndForgeNoLine) {
  struct Index {
    std::string name;
    std::string shown;
    double selectivity;
  };
  const std::vector<Index> indices = {
      {"x\r\nselstat: commit", "x\\r\\nselstat: commit", 1.0 / 3},
      {"tab\tindex", "tab\\tindex", 1.0 / 2},
      {"esc\x1B[2Kindex", "esc\\x1B[2Kindex", 1.0 / 3},
      {"dir\\new\\b", "dir\\\\new\\b", 1.0 / 2},
  };
  // The progress line of an index, padded as the catalog delivers the name.
  auto updating = [](const Index& index, const std::string& database) {
    return "selstat: updating index " + index.shown +
           support::CatalogName(index.name, database).substr(index.name.size()) + "\r\n";
  };
  {
    const std::string database = ibtest::FixtureCopy("selstat_control_names.sql", 3);
    const ibtest::ProgramResult run = RunSelstat({database});
    std::string expected = Lines({"selstat: connecting database " + database,
                                  "selstat: fetch out index names",
                                  "selstat: updating indices"});
    for (const Index& index : indices) expected += updating(index, database);
    expected += "selstat: commit\r\n";
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");
    for (const Index& index : indices) {
      EXPECT_NEAR(support::CommittedStatistics(database, index.name).value_or(-1),
                  index.selectivity, 1e-6)
          << index.shown;
    }
  }
  // The trigger refuses the first index with a message that echoes its
  // name, CR LF included: each of the server's lines is shown so.
  const std::string database = ibtest::FixtureCopy("selstat_control_names.sql", 3);
  ibtest::Isql(database, "alter trigger guard active;\ncommit;\n");
  const ibtest::ProgramResult run = RunSelstat({database});
  EXPECT_EQ(run.exit_code, 2);
  const std::string head = Lines({"selstat: connecting database " + database,
                                  "selstat: fetch out index names",
                                  "selstat: updating indices"}) +
                           updating(indices[0], database);
  ASSERT_EQ(run.out.substr(0, head.size()), head) << run.out;
  const std::string message = run.out.substr(head.size());
  EXPECT_NE(message.find("\r\nno statistics for x\\r\\nselstat: commit\r\n"), std::string::npos)
      << message;
  // Every line end is one that ends a line of the message.
  std::size_t lines = 0;
  for (std::size_t at = message.find('\n'); at != std::string::npos;
       at = message.find('\n', at + 1)) {
    EXPECT_EQ(message[at - 1], '\r') << message;
    ++lines;
  }
  EXPECT_EQ(message.find("\r\nselstat: commit"), std::string::npos) << message;
  EXPECT_EQ(message.find('\x1B'), std::string::npos) << message;
  EXPECT_GE(lines, 2u) << message;
  EXPECT_EQ(support::CommittedStatistics(database, indices[0].name).value_or(-1), 0.0);
}

}  // namespace
}  // namespace selstat
