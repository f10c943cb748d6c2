// selstat and the database triggers (ON CONNECT, ON TRANSACTION COMMIT,
// the DDL triggers of ALTER INDEX): they fire as for any connection unless
// -nodbtriggers, which only the database's owner and SYSDBA may give.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EIBError.h"
#include "TIBDatabase.h"
#include "TIBSQL.h"
#include "TIBTransaction.h"
#include "engine_facts.h"
#include "fixture_database.h"
#include "server_messages.h"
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

  // The first column of every row of `select`.
  std::vector<std::string> Column(const std::string& select) {
    sql_->SQL.Clear();
    sql_->SQL.Add(select);
    sql_->ExecQuery();
    std::vector<std::string> values;
    while (!sql_->Eof()) {
      values.push_back(sql_->Fields(0).AsString());
      sql_->Next();
    }
    sql_->Close();
    return values;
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

// The rows of the first column of `select`, read without firing a trigger.
std::vector<std::string> Rows(const std::string& database, const std::string& select) {
  Connection reader(database, false);
  std::vector<std::string> rows = reader.Column(select);
  reader.Rollback();
  return rows;
}

// The database with one of its inactive triggers made active.
std::string WithActive(const std::string& trigger) {
  std::string database = ibtest::FixtureCopy("selstat_db_triggers.sql");
  Connection owner(database, false);
  owner.Execute("alter trigger " + trigger + " active");
  owner.Commit();
  return database;
}

// The output of a run on selstat_db_triggers.sql up to its last commit.
std::string UpToTheCommit(const std::string& database, bool commit_each) {
  return Lines({"selstat: connecting database " + database,
                "selstat: fetch out index names", "selstat: updating indices",
                UpdatingIndex("ITEMS_A", database)}) +
         (commit_each ? Lines({"selstat: commit retaining"}) : Lines({"selstat: commit"}));
}

// The output of a successful run on selstat_db_triggers.sql.
std::string Success(const std::string& database, bool commit_each) {
  return UpToTheCommit(database, commit_each) +
         (commit_each ? Lines({"selstat: commit"}) : "");
}

const char kCommitRefused[] =
    "exception 1\r\nCOMMIT_REFUSED\r\ncommits are refused\r\n"
    "At trigger 'REFUSE_COMMIT' line: 3, col: 3\r\n"
    "the commit failed in the database trigger REFUSE_COMMIT (on transaction commit); "
    "with -nodbtriggers the database triggers do not fire";

// A commit trigger that refuses every commit refuses selstat's, with or
// without -c, and the line after the server's message names it; the
// statistics stay as they were. With -nodbtriggers it does not fire.
TEST(DatabaseTriggers, ACommitTriggerRefusesTheCommitUnlessNoDbTriggers) {
  for (bool commit_each : {false, true}) {
    for (bool no_db_triggers : {false, true}) {
      SCOPED_TRACE(std::string(commit_each ? "with -c" : "without -c") +
                   (no_db_triggers ? ", -nodbtriggers" : ""));
      std::string database = WithActive("refuse_commit");
      std::vector<std::string> arguments = {"-u", database};
      if (commit_each) arguments.push_back("-c");
      if (no_db_triggers) arguments.push_back("-NODBTRIGGERS");
      support::RunResult result = RunTool(arguments);
      if (no_db_triggers) {
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.out, Success(database, commit_each));
        EXPECT_NEAR(CommittedStatistics(database, "ITEMS_A").value_or(-1), 1.0 / 3,
                    kTolerance);
      } else {
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.out, UpToTheCommit(database, commit_each) + Lines({kCommitRefused}));
        EXPECT_EQ(CommittedStatistics(database, "ITEMS_A").value_or(-1), 0.0);
      }
    }
  }
}

// SET STATISTICS is a DDL statement (ALTER INDEX): a DDL trigger may
// refuse it, or record it.
TEST(DatabaseTriggers, DdlTriggersFireForTheStatisticsUnlessNoDbTriggers) {
  std::string database = ibtest::FixtureCopy("selstat_db_triggers.sql");
  support::RunResult result = RunTool({database});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, Success(database, false));
  EXPECT_EQ(Rows(database, "select what from audit order by n"),
            std::vector<std::string>{"set statistics index " + support::CatalogName("ITEMS_A") +
                                     "\n"});

  database = ibtest::FixtureCopy("selstat_db_triggers.sql");
  result = RunTool({"-nodbtriggers", database});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(Rows(database, "select count(*) from audit"), std::vector<std::string>{"0"});

  database = WithActive("refuse_statistics");
  result = RunTool({database});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out,
            Lines({"selstat: connecting database " + database, "selstat: fetch out index names",
                   "selstat: updating indices", UpdatingIndex("ITEMS_A"),
                   "unsuccessful metadata update\r\nALTER INDEX ITEMS_A failed\r\n"
                   "exception 2\r\nSTATISTICS_REFUSED\r\nstatistics are refused"}));
  EXPECT_EQ(CommittedStatistics(database, "ITEMS_A").value_or(-1), 0.0);
  result = RunTool({"-nodbtriggers", database});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_NEAR(CommittedStatistics(database, "ITEMS_A").value_or(-1), 1.0 / 3, kTolerance);
}

// Embedded, root is SYSDBA.
TEST(DatabaseTriggers, TheConnectTriggerFiresUnlessNoDbTriggers) {
  std::string database = ibtest::FixtureCopy("selstat_db_triggers.sql");
  const std::string before = RecordedConnections(database, "sysdba");
  support::RunResult result = RunTool({"-nodbtriggers", database});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, Success(database, false));
  EXPECT_EQ(RecordedConnections(database, "sysdba"), before);

  result = RunTool({database});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(RecordedConnections(database, "sysdba"), std::to_string(std::stoi(before) + 1));
  EXPECT_NEAR(support::Statistics(database, "ITEMS_A").value_or(-1), 1.0 / 3, kTolerance);
}

// Through the server: SYSDBA may leave the triggers out; a user who is not
// the owner may not, and asking for it ends his run before anything is
// changed, with the server's message and a line that says why. Without
// -nodbtriggers the triggers fire for him as for any connection.
TEST(DatabaseTriggers, NoDbTriggersIsAnErrorForAUserWhoIsNotTheOwner) {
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
  auto statistics = [&] {
    return CommittedStatistics(dsn, "ITEMS_A", server.User(), server.Password()).value_or(-1);
  };
  ASSERT_EQ(recorded("SELSTAT_CLERK"), "0");

  support::RunResult result = RunTool(
      {"-user", "selstat_clerk", "-password", "clerk-pw", "-nodbtriggers", dsn});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out,
            Lines({"selstat: connecting database " + dsn,
                   ibtest::DeniedTaskMessage() +
                       ibtest::MissingPrivilegeLine("IGNORE_DB_TRIGGERS") + "\r\n"
                   "-nodbtriggers: only the database's owner and SYSDBA may connect without "
                   "the database triggers; nothing was changed"}));
  EXPECT_EQ(recorded("SELSTAT_CLERK"), "0");
  EXPECT_EQ(statistics(), 0.0);

  result = RunTool({"-user", "selstat_clerk", "-password", "clerk-pw", dsn});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, Success(dsn, false));
  EXPECT_EQ(recorded("SELSTAT_CLERK"), "1");
  EXPECT_NEAR(statistics(), 1.0 / 3, kTolerance);

  // (That reading connection fired the trigger too.)
  const std::string sysdba_before = recorded("SYSDBA");
  result = RunTool(
      {"-user", server.User(), "-password", server.Password(), "-c", "-nodbtriggers", dsn});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, Success(dsn, true));
  EXPECT_EQ(recorded("SYSDBA"), sysdba_before);
  EXPECT_EQ(recorded("SELSTAT_CLERK"), "1");
}

}  // namespace
}  // namespace selstat
