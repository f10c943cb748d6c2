// selstat and the database triggers (ON CONNECT, ON TRANSACTION COMMIT):
// they do not fire for the database's owner or SYSDBA, and fire as for any
// connection for everyone else, who can still run the tool.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EIBError.h"
#include "TIBDatabase.h"
#include "TIBSQL.h"
#include "TIBTransaction.h"
#include "fixture_database.h"
#include "test_server.h"
#include "test_support.h"

namespace selstat {
namespace {

using support::CommittedStatistics;
using support::Lines;
using support::RunTool;
using support::UpdatingIndex;

const double kTolerance = 1e-6;

// A connection of this process to `database` as `user`, with or without the
// database triggers, and its transaction started.
class Connection {
 public:
  Connection(const std::string& database, bool db_triggers,
             const std::string& user = "sysdba", const std::string& password = "") {
    sql_ = std::make_unique<ibx::TIBSQL>();
    ibx::TIBDatabase& connection = sql_->CreateOwned<ibx::TIBDatabase>();
    sql_->SetDatabase(&connection);
    connection.DatabaseName = database;
    connection.Params.SetValue("user_name", user);
    connection.Params.SetValue("password", password);
    if (!db_triggers) connection.Params.SetValue("no_db_triggers", "1");
    transaction_ = &sql_->CreateOwned<ibx::TIBTransaction>();
    sql_->SetTransaction(transaction_);
    transaction_->SetDefaultDatabase(&connection);
    connection.Open();
    transaction_->StartTransaction();
  }

  // The first column of the first row of `select`.
  std::string Value(const std::string& select) {
    sql_->SQL.Clear();
    sql_->SQL.Add(select);
    sql_->ExecQuery();
    std::string value = sql_->Fields(0).AsString();
    sql_->Close();
    return value;
  }

  void Execute(const std::string& statement) {
    sql_->SQL.Clear();
    sql_->SQL.Add(statement);
    sql_->ExecQuery();
    sql_->Close();
  }

  void Commit() { transaction_->Commit(); }
  void Rollback() { transaction_->Rollback(); }

 private:
  std::unique_ptr<ibx::TIBSQL> sql_;
  ibx::TIBTransaction* transaction_ = nullptr;
};

// The rows RECORD_CONNECT has left, read without adding one.
std::string RecordedConnections(const std::string& database, const std::string& user,
                                const std::string& password = "") {
  Connection reader(database, false, user, password);
  std::string count = reader.Value("select count(*) from connects");
  reader.Rollback();
  return count;
}

// The output of a successful run on selstat_db_triggers.sql.
std::string Success(const std::string& database, bool commit_each) {
  return Lines({"selstat: connecting database " + database,
                "selstat: fetch out index names", "selstat: updating indices",
                UpdatingIndex("ITEMS_A", database)}) +
         (commit_each ? Lines({"selstat: commit retaining"}) : "") +
         Lines({"selstat: commit"});
}

TEST(DatabaseTriggers, ACommitTriggerThatRefusesEveryCommitDoesNotStopTheRun) {
  for (bool commit_each : {false, true}) {
    SCOPED_TRACE(commit_each ? "with -c" : "without -c");
    std::string database = ibtest::FixtureCopy("selstat_db_triggers.sql");
    {
      Connection owner(database, false);
      owner.Execute("alter trigger refuse_commit active");
      owner.Commit();
    }
    // Any other connection's commit is refused now.
    std::string refusal = "no refusal";
    try {
      Connection plain(database, true);
      plain.Commit();
    } catch (const ibx::EIBError& e) {
      refusal = e.what();
    }
    EXPECT_EQ(refusal.substr(0, refusal.find("\r\nAt trigger")),
              "exception 1\r\nCOMMIT_REFUSED\r\ncommits are refused");

    std::vector<std::string> arguments = {"-u", database};
    if (commit_each) arguments.push_back("-c");
    support::RunResult result = RunTool(arguments);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, Success(database, commit_each));
    EXPECT_NEAR(CommittedStatistics(database, "ITEMS_A").value_or(-1), 1.0 / 3, kTolerance);
  }
}

// Embedded, root is SYSDBA.
TEST(DatabaseTriggers, TheConnectTriggerDoesNotFireForSelstat) {
  std::string database = ibtest::FixtureCopy("selstat_db_triggers.sql");
  const std::string before = RecordedConnections(database, "sysdba");
  support::RunResult result = RunTool({database});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, Success(database, false));
  EXPECT_EQ(RecordedConnections(database, "sysdba"), before);
  // It does fire for a connection of isql, which sees its own row.
  EXPECT_EQ(ibtest::QueryColumn(database, "select count(*) from connects"),
            std::vector<std::string>{std::to_string(std::stoi(before) + 1)});
  EXPECT_NEAR(support::Statistics(database, "ITEMS_A").value_or(-1), 1.0 / 3, kTolerance);
}

// Through the server: SYSDBA attaches without the triggers; a user who is
// not the owner is refused that (the server says so), attached the ordinary
// way, and the triggers fire for him as before.
TEST(DatabaseTriggers, ForAUserWhoIsNotTheOwnerTheyFireAsBefore) {
  ibtest::TestServer& server = ibtest::TestServer::Instance();
  const std::string dsn = server.Dsn(server.NewDatabase("selstat_db_triggers.sql"));
  ibtest::Isql(dsn,
               "create or alter user selstat_clerk password 'clerk-pw';\n"
               "grant alter any table to user selstat_clerk;\n"
               "commit;\n",
               1, server.User(), server.Password());
  auto recorded = [&](const std::string& user) {
    Connection reader(dsn, false, server.User(), server.Password());
    std::string count =
        reader.Value("select count(*) from connects where user_name = '" + user + "'");
    reader.Rollback();
    return count;
  };
  ASSERT_EQ(recorded("SELSTAT_CLERK"), "0");

  support::RunResult result =
      RunTool({"-user", "selstat_clerk", "-password", "clerk-pw", dsn});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, Success(dsn, false));
  EXPECT_EQ(recorded("SELSTAT_CLERK"), "1");
  EXPECT_NEAR(CommittedStatistics(dsn, "ITEMS_A", server.User(), server.Password())
                  .value_or(-1),
              1.0 / 3, kTolerance);

  // (That reading connection fired the trigger too.)
  const std::string sysdba_before = recorded("SYSDBA");
  result = RunTool({"-user", server.User(), "-password", server.Password(), "-c", dsn});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, Success(dsn, true));
  EXPECT_EQ(recorded("SYSDBA"), sysdba_before);
  EXPECT_EQ(recorded("SELSTAT_CLERK"), "1");
}

}  // namespace
}  // namespace selstat
