// The server or mdprune itself killed in the middle of a run: afterwards
// the database opens, every object is dropped together with everything that
// depends on it or not at all, and what -ce committed stays committed.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "fixture_database.h"
#include "kill_after_lines.h"
#include "test_server.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

using Names = std::vector<std::string>;

constexpr int kGroups = 400;

// Per group a view, a view on it and a procedure on that one.
std::string GroupsSql() {
  std::string sql = "create table t (id integer);\nset term ^;\n";
  for (int i = 0; i < kGroups; ++i) {
    std::string g = "g" + std::to_string(i);
    sql += "create view " + g + "a as select id from t^\n";
    sql += "create view " + g + "b as select id from " + g + "a^\n";
    sql += "create procedure " + g + "p returns (n integer) as begin select count(*) from " +
           g + "b into :n; suspend; end^\n";
  }
  return sql + "set term ;^\ncommit;\n";
}

std::vector<std::string> GroupArgs() {
  std::vector<std::string> args = {"-v"};
  for (int i = 0; i < kGroups; ++i) args.push_back("g" + std::to_string(i) + "a");
  return args;
}

std::set<std::string> Existing(const std::string& db, const std::string& user = "",
                               const std::string& password = "") {
  std::set<std::string> names;
  for (const char* query : {kViews, kProcedures}) {
    for (const std::string& name : Catalog(db, query, 0, user, password)) names.insert(name);
  }
  return names;
}

// An object is gone only together with what depends on it.
void ExpectWholeGroups(const std::set<std::string>& existing, int* dropped_groups) {
  *dropped_groups = 0;
  for (int i = 0; i < kGroups; ++i) {
    std::string g = "G" + std::to_string(i);
    bool a = existing.count(g + "A") != 0;
    bool b = existing.count(g + "B") != 0;
    bool p = existing.count(g + "P") != 0;
    EXPECT_TRUE(!a || b || !p) << g;
    EXPECT_TRUE(a || !b) << g << ": the view went before its dependent";
    EXPECT_TRUE(b || !p) << g << ": the view went before its procedure";
    if (!a && !b && !p) ++*dropped_groups;
  }
}

TEST(KillTest, ServerKilledMidRunLosesOnlyWhatWasNotCommitted) {
  for (bool commit_each : {false, true}) {
    SCOPED_TRACE(commit_each ? "-ce" : "without -ce");
    ibtest::TestServer& server = ibtest::TestServer::Instance();
    std::string path = server.NewDatabaseFromSql(GroupsSql());
    std::vector<std::string> command = {"-database", server.Dsn(path), "-user",
                                        server.User(), "-password", server.Password()};
    if (commit_each) command.push_back("-ce");
    std::vector<std::string> list = GroupArgs();
    command.insert(command.end(), list.begin(), list.end());

    ibtest::ProgramResult run =
        ibtest::RunKillingAfterLines(MDPRUNE_BINARY, command, 90, server.Pid());
    server.Stop();
    const std::string& out = run.out;
    EXPECT_EQ(run.exit_code, 2) << out;
    // The run reports the lost connection as its last line.
    // Depending on whether the request was still sent, the client reports a
    // failed read or a failed write.
    EXPECT_TRUE(out.find("\r\nError reading data from the connection") != std::string::npos ||
                out.find("\r\nError writing data to the connection") != std::string::npos)
        << out.substr(out.size() > 400 ? out.size() - 400 : 0);

    int dropped = 0;
    ExpectWholeGroups(Existing(path), &dropped);
    if (commit_each) {
      // Thirty groups were printed before the kill: the ones before the
      // last of them were committed one object at a time.
      EXPECT_GE(dropped, 29);
    } else {
      EXPECT_EQ(dropped, 0);
    }
  }
}

// A dry run that loses its server: nothing changed, nothing in limbo.
TEST(KillTest, ServerKilledMidDryRunLeavesNothingBehind) {
  ibtest::TestServer& server = ibtest::TestServer::Instance();
  std::string path = server.NewDatabaseFromSql(GroupsSql());
  std::vector<std::string> command = {"-dryrun", "-database", server.Dsn(path), "-user",
                                      server.User(), "-password", server.Password()};
  std::vector<std::string> list = GroupArgs();
  command.insert(command.end(), list.begin(), list.end());
  ibtest::ProgramResult run =
      ibtest::RunKillingAfterLines(MDPRUNE_BINARY, command, 90, server.Pid());
  server.Stop();
  EXPECT_EQ(run.exit_code, 2) << run.out;
  const std::string last = "dry run: nothing was changed; the run ended before the server "
                           "was asked\r\n";
  ASSERT_GE(run.out.size(), last.size());
  EXPECT_EQ(run.out.substr(run.out.size() - last.size()), last);
  EXPECT_EQ(Existing(path).size(), 3u * kGroups);
  EXPECT_EQ(ibtest::LimboTransactions(path), "");
}

TEST(KillTest, ToolKilledMidRunLeavesTheDatabaseAsBefore) {
  std::string db = ibtest::DatabaseFromSql(GroupsSql());
  std::vector<std::string> command = {"-database", db};
  std::vector<std::string> list = GroupArgs();
  command.insert(command.end(), list.begin(), list.end());
  ibtest::ProgramResult run = ibtest::RunKillingAfterLines(MDPRUNE_BINARY, command, 90);
  EXPECT_EQ(run.exit_code, 137);
  int dropped = 0;
  std::set<std::string> existing = Existing(db);
  EXPECT_EQ(existing.size(), 3u * kGroups);
  ExpectWholeGroups(existing, &dropped);
  EXPECT_EQ(dropped, 0);
}

}  // namespace
}  // namespace mdprune
