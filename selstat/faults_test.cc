// selstat under faults: a clear message, exit code 2, and statistics that
// hold exactly what was committed.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "fixture_database.h"
#include "kill_after_lines.h"
#include "unopenable_databases.h"
#include "run_program.h"
#include "server_messages.h"
#include "test_server.h"
#include "test_support.h"

namespace selstat {
namespace {

using support::Lines;
using support::RunTool;

TEST(Faults, DatabaseThatCannotBeOpenedIsReportedAfterTheConnectingLine) {
  for (const ibtest::UnopenableDatabase& c : ibtest::UnopenableDatabases()) {
    support::RunResult run = RunTool({"-user", "sysdba", "-password", "x", c.name});
    EXPECT_EQ(run.exit_code, 2) << c.name;
    EXPECT_EQ(run.out, Lines({"selstat: connecting database " + c.name, c.message}));
  }
}

// Many indices with statistics that are out of date: each table gets its
// rows after its indices.
std::string ManyIndicesSql(int tables) {
  std::string sql;
  for (int t = 0; t < tables; ++t) {
    std::string table = "t" + std::to_string(t);
    sql += "create table " + table + " (a integer, b integer, c integer);\n";
    for (const char* column : {"a", "b", "c"}) {
      sql += "create index " + table + "_" + column + " on " + table + " (" + column + ");\n";
    }
    for (int row = 0; row < 3; ++row) {
      sql += "insert into " + table + " values (" + std::to_string(row) + ", 1, 1);\n";
    }
  }
  return sql + "commit;\n";
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST(Faults, ServerKilledMidRunKeepsWhatCommitRetainingCommitted) {
  const int tables = 80;
  for (bool commit_each : {false, true}) {
    SCOPED_TRACE(commit_each ? "-c" : "without -c");
    ibtest::TestServer& server = ibtest::TestServer::Instance();
    std::string path = server.NewDatabaseFromSql(ManyIndicesSql(tables));

    std::vector<std::string> args = {"-user", server.User(), "-password", server.Password(),
                                     server.Dsn(path)};
    if (commit_each) args.push_back("-c");
    ibtest::ProgramResult run =
        ibtest::RunKillingAfterLines(SELSTAT_PROGRAM, args, 60, server.Pid());
    server.Stop();
    EXPECT_EQ(run.exit_code, 2);
    const std::string& out = run.out;
    std::vector<std::string> lines = SplitLines(out);
    ASSERT_GE(lines.size(), 60u);
    // Depending on whether the request was still sent, the client reports a
    // failed read or a failed write: the message's first line, after the
    // run's last own line (Firebird 4's client ends a failed write's line
    // with a period and adds the call that failed, "send_packet/send").
    std::size_t first = lines.size();
    while (first > 0 && lines[first - 1].compare(0, 9, "selstat: ") != 0) --first;
    ASSERT_LT(first, lines.size()) << out;
    std::string error = lines[first];
    if (!error.empty() && error.back() == '.') error.pop_back();
    EXPECT_TRUE(error == "Error reading data from the connection" ||
                error == "Error writing data to the connection")
        << out;

    // Every index whose statement ran before the next index began was
    // committed with -c; without it nothing was.
    std::vector<std::string> started;
    const std::string prefix = "selstat: updating index ";
    for (const std::string& line : lines) {
      if (line.compare(0, prefix.size(), prefix) == 0) {
        started.push_back(Trimmed(line.substr(prefix.size())));
      }
    }
    ASSERT_GE(started.size(), 20u);
    for (std::size_t i = 0; i < started.size(); ++i) {
      std::optional<double> value = support::Statistics(path, started[i]);
      ASSERT_TRUE(value.has_value()) << started[i];
      if (commit_each && i + 1 < started.size()) {
        EXPECT_GT(*value, 0.0) << started[i];
      } else if (!commit_each) {
        EXPECT_EQ(*value, 0.0) << started[i];
      }
    }
  }
}

// A user the server knows but who owns nothing may read the catalog but
// not recompute statistics.
TEST(Faults, UserWithoutRightsIsRefusedAtTheFirstIndex) {
  ibtest::TestServer& server = ibtest::TestServer::Instance();
  std::string path = server.NewDatabase("selstat.sql");
  std::string dsn = server.Dsn(path);
  ibtest::Isql(dsn, "create or alter user clerk password 'clerk-pw'; commit;", 1,
               server.User(), server.Password());
  support::RunResult run = RunTool({"-user", "clerk", "-password", "clerk-pw", dsn});
  EXPECT_EQ(run.exit_code, 2);
  std::vector<std::string> lines = SplitLines(run.out);
  // A Firebird 4 server names the user whose rights it checked.
  const std::string effective_user = ibtest::EffectiveUserLine("CLERK");
  ASSERT_EQ(lines.size(), effective_user.empty() ? 7u : 8u) << run.out;
  EXPECT_EQ(lines[0], "selstat: connecting database " + dsn);
  EXPECT_EQ(lines[1], "selstat: fetch out index names");
  EXPECT_EQ(lines[2], "selstat: updating indices");
  ASSERT_EQ(lines[3].compare(0, 24, "selstat: updating index "), 0);
  std::string first = Trimmed(lines[3].substr(24));
  EXPECT_EQ(lines[4], "unsuccessful metadata update");
  EXPECT_EQ(lines[5], "ALTER INDEX " + first + " failed");
  EXPECT_EQ(lines[6].compare(0, 18, "no permission for "), 0) << lines[6];
  if (!effective_user.empty()) {
    EXPECT_EQ("\r\n" + lines[7], effective_user);
  }
  EXPECT_EQ(support::Statistics(dsn, first, server.User(), server.Password()),
            std::optional<double>(0.0));
}

// Root may write any file: the tool runs as another user who may only
// read this one.
TEST(Faults, DatabaseFileReadOnlyForTheProcessIsReported) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  char folder[] = "/tmp/selstat-ro-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  ::chmod(folder, 0755);
  std::string db = std::string(folder) + "/readonly.fdb";
  std::string copy = ibtest::FixtureCopy("selstat.sql");
  ASSERT_EQ(std::rename(copy.c_str(), db.c_str()), 0);
  ::chmod(db.c_str(), 0644);
  // The embedded engine's lock folder belongs to the group firebird.
  ibtest::ProgramResult run = ibtest::RunProgram(
      "setpriv", {"--reuid=nobody", "--regid=firebird", "--clear-groups", SELSTAT_PROGRAM, db});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, Lines({"selstat: connecting database " + db,
                            "no permission for read-write access to database " + db}));
  EXPECT_EQ(run.err, "");
  std::remove(db.c_str());
  ::rmdir(folder);
}

}  // namespace
}  // namespace selstat
