// The run and the program: the usage text, failed attaches, an empty run,
// output only on standard output, the default password through a server.

#include "run/run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "fixture_database.h"
#include "run_program.h"
#include "test_server.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

using Names = std::vector<std::string>;

// The exact text Run prints when given no arguments. Lines ends every entry with CR LF, so the
// empty first entry makes the output start with a bare CR LF.
const std::string kUsage = Lines({"", "Sintax: mdprune [options]", "",
                                  "  -database {\"database name\"}",
                                  "  -user     {user name}",
                                  "  -password {password}",
                                  "  -silent   = silent processing",
                                  "  -ce       = commit after each object",
                                  "  -v {view1 view2 ... viewN |*}",
                                  "  -p {sproc1 sproc2 ... sprocN |*}",
                                  "  -t {trigger1 trigger2 ... triggerN |*}",
                                  "  -i {index1 index2 ... indexN |*}",
                                  "  -c {constraint1 constraint2 ... constraintN |*}",
                                  "  -x {exception1 exception2 ... exceptionN |*}",
                                  "  -f {udf1 udf2 ... udfN |*}",
                                  "  -k {package1 package2 ... packageN |*}",
                                  "  -dryrun   = change nothing: show the tree and the "
                                  "server's answer",
                                  "  -nodbtriggers = do not run the database triggers",
                                  "  -recreate {file} = write the script that re-creates "
                                  "what is dropped",
                                  "  -column {table1.column1 table2.column2 ... tableN.columnN}",
                                  "  -apply {file} = make the change in file between the "
                                  "drops and the re-creates",
                                  "  -wait {seconds} = how long a lock conflict may wait "
                                  "(default 10, 0 = no wait)",
                                  "  -report {file} = write what happened to each object of "
                                  "the tree (JSON)",
                                  "  -graph {file} = write the drop tree as a Graphviz graph"});

// The refusal reported when the server rejects the login. The password tests expect it as the only
// output line, with exit code 2.
const char kLoginRefused[] =
    "Your user name and password are not defined. Ask your database "
    "administrator to set up a Firebird login";

TEST(Run, NoArgumentsPrintsTheUsageText) {
  Outcome run = RunMdprune({});
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out, kUsage);
}

// Three cases, each expected to give exit code 2 and that one line: only -silent, an empty
// database name, and a view list with no database. The "dropping metadata: " header never appears.
TEST(Run, WithoutDatabaseTheAttachFailsBeforeAnythingIsPrinted) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-silent"}, {"-database", "", "-v", "x"},
                                             {"-v", "x"}}) {
    Outcome run = RunMdprune(args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, Lines({"Database name is missing"}));
  }
}

// With a database but no object list, only the header is printed. "stray" belongs to no option and
// changes nothing. -silent suppresses even the header, and the exit code is still 0.
TEST(Run, DatabaseAndNoListCommitsAnEmptyTransaction) {
  std::string db = ibtest::FixtureCopy("mdprune.sql");
  EXPECT_EQ(RunOn(db, {}).out, Lines({"dropping metadata: "}));
  Outcome silent = RunOn(db, {"-silent", "stray"});
  EXPECT_EQ(silent.exit_code, 0);
  EXPECT_EQ(silent.out, "");
}

// The client's status lines are already joined by CR LF inside one Lines entry. Only the final
// line gets the terminator from Lines.
TEST(Run, MissingDatabaseFileIsTheClientsMessage) {
  std::string path = ibtest::TempPath("absent.fdb");
  Outcome run = RunOn(path, {"-v", "v1"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, Lines({"I/O error during \"open\" operation for file \"" + path +
                            "\"\r\nError while trying to open file\r\n"
                            "No such file or directory"}));
}

// A -wait that is no number of seconds in range ends the run before the
// attach: the database named is not even looked for.
TEST(Run, AWrongWaitIsRefusedBeforeTheAttach) {
  const std::string path = ibtest::TempPath("absent.fdb");
  // The values cover a negative number, a non-number, one past the upper bound, and an empty
  // string. Each must be refused with the value quoted back.
  for (const std::string value : {"-1", "abc", "32768", ""}) {
    SCOPED_TRACE(value);
    Outcome run = RunOn(path, {"-v", "v1", "-wait", value});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, Lines({"-wait needs a whole number of seconds from 0 to 32767, not \"" +
                              value + "\"; nothing was changed"}));
  }
  // -wait as the last argument, with no value after it, is reported the same way as an empty
  // value.
  Outcome missing = RunOn(path, {"-v", "v1", "-wait"});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_EQ(missing.out, Lines({"-wait needs a whole number of seconds from 0 to 32767, not "
                                "\"\"; nothing was changed"}));
}

// The binary itself: exit codes, CR LF, and nothing on standard error.
TEST(Program, PrintsOnlyToStandardOutput) {
  // RunProgram starts the built binary as a separate process and captures standard output and
  // standard error apart. That lets the test check that nothing reaches err.
  ibtest::ProgramResult usage = ibtest::RunProgram(MDPRUNE_BINARY, {});
  EXPECT_EQ(usage.exit_code, 1);
  EXPECT_EQ(usage.out, kUsage);
  EXPECT_EQ(usage.err, "");

  std::string db = ibtest::FixtureCopy("mdprune.sql");
  // The options are given in upper case and still accepted. V2 is printed with its dependent
  // procedure indented under it. The unknown name gives a "no view" line but does not change exit
  // code 0.
  ibtest::ProgramResult run =
      ibtest::RunProgram(MDPRUNE_BINARY, {"-DATABASE", db, "-V", "v2", "nope"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Lines({"dropping metadata: ", "V2 (v)", "   P_V2 (p)", "no view NOPE"}));
  EXPECT_EQ(run.err, "");
  // Only V2 has left the catalog's views.
  EXPECT_EQ(Catalog(db, kViews), (Names{"LONELY", "V1", "V3"}));

  ibtest::ProgramResult failed = ibtest::RunProgram(MDPRUNE_BINARY, {"-silent"});
  EXPECT_EQ(failed.exit_code, 2);
  // The binary's own error output also ends in CR LF.
  EXPECT_EQ(failed.out, "Database name is missing\r\n");
  EXPECT_EQ(failed.err, "");
}

class DefaultPasswordTest : public ::testing::Test {
 protected:
  // Each call makes a new database from the fixture on the shared test server and attaches as the
  // server's user. It names exception E2 so a successful run has something to drop.
  Outcome RunWithPasswordFile(const std::string& file, std::vector<std::string> extra) {
    ibtest::TestServer& server = ibtest::TestServer::Instance();
    std::vector<std::string> args = {"-database", server.Dsn(server.NewDatabase("mdprune.sql")),
                                     "-user", server.User(), "-x", "e2"};
    args.insert(args.end(), extra.begin(), extra.end());
    RunSettings settings = ReadCommandLine(args);
    // Set after ReadCommandLine so the given path replaces whatever the parsed settings held.
    settings.password_file = file;
    std::ostringstream out;
    int exit_code = mdprune::Run(settings, out);
    return {exit_code, out.str()};
  }

  // Binary mode keeps "\n" untranslated. chmod after writing sets the exact mode, whatever the
  // umask gave the new file.
  std::string WriteFile(const std::string& name, const std::string& content, mode_t mode) {
    std::string path = ibtest::TempPath(name);
    std::ofstream(path, std::ios::binary) << content;
    chmod(path.c_str(), mode);
    return path;
  }
};

TEST_F(DefaultPasswordTest, ConfiguredPasswordIsUsedWhenNoneIsGiven) {
  std::string password = ibtest::TestServer::Instance().Password();
  // 0640 leaves other users no access, so the file is accepted and its password used.
  std::string file = WriteFile("password-ok", password + "\n", 0640);
  Outcome run = RunWithPasswordFile(file, {});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out, Lines({"dropping metadata: ", "E2 (x)"}));

  // A password on the command line wins over the file.
  run = RunWithPasswordFile(file, {"-password", "wrong"});
  // The wrong command-line password is sent instead of the file's, so the login is refused.
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, Lines({kLoginRefused}));
}

TEST_F(DefaultPasswordTest, WithoutConfigurationNoPasswordIsSent) {
  // A path with no file behind it means no password is sent at all, and the server refuses the
  // login.
  Outcome run = RunWithPasswordFile(ibtest::TempPath("no-such-password-file"), {});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, Lines({kLoginRefused}));
}

TEST_F(DefaultPasswordTest, FileOpenToOtherUsersIsRefused) {
  std::string password = ibtest::TestServer::Instance().Password();
  // 0644 lets other users read the file. The run ends with a message naming the file, and the
  // login-refused line is not expected.
  std::string file = WriteFile("password-open", password + "\n", 0644);
  Outcome run = RunWithPasswordFile(file, {});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, Lines({"default password file " + file +
                            " is open to other users; restrict it with chmod o-rwx"}));
  // Given on the command line, the password does not need the file.
  run = RunWithPasswordFile(file, {"-password", password});
  // With -password given, the permissions of the file are not checked, and the run succeeds.
  EXPECT_EQ(run.exit_code, 0);
}

}  // namespace
}  // namespace mdprune
