#include "TIBTransaction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EIBError.h"
#include "IBErrorCodes.h"
#include "fixture_database.h"
#include "test_connection.h"
#include "test_server.h"

namespace ibx {
namespace {

std::vector<std::string> Ids(const std::string& path) {
  return ibtest::QueryColumn(path, "select id from people order by id");
}

const char kViewInUse[] =
    "unsuccessful metadata update\r\ncannot delete\r\nVIEW PEOPLE_V\r\n"
    "there are 1 dependencies";

TEST(TIBTransaction, CommitRetainingKeepsOpenResultsOfSeveralStatements) {
  TestConnection connection(ibtest::FixtureCopy("layer.sql"));
  auto first = connection.Statement("select id from people order by id");
  auto second = connection.Statement("select name from people order by id desc");
  first->ExecQuery();
  second->ExecQuery();
  connection.transaction->CommitRetaining();
  EXPECT_TRUE(connection.transaction->InTransaction());
  first->Next();
  second->Next();
  ASSERT_FALSE(first->Eof());
  ASSERT_FALSE(second->Eof());
  EXPECT_EQ(first->Fields(0).AsInteger(), 2);
  EXPECT_EQ(second->Fields(0).AsString(), "Bob       ");
}

TEST(TIBTransaction, CommitClosesOpenResultsFirst) {
  TestConnection connection(ibtest::FixtureCopy("layer.sql"));
  auto query = connection.Statement("select id from people");
  query->ExecQuery();
  connection.transaction->Commit();
  EXPECT_FALSE(connection.transaction->InTransaction());
  EXPECT_FALSE(query->Open());
  EXPECT_TRUE(query->Eof());
  EXPECT_THROW(query->ExecQuery(), EIBError);
  connection.transaction->StartTransaction();
  query->ExecQuery();
  EXPECT_FALSE(query->Eof());
}

TEST(TIBTransaction, ReleasingTheStatementCommitsTheActiveTransaction) {
  std::string path = ibtest::FixtureCopy("layer.sql");
  {
    TestConnection connection(path);
    connection.sql->SQL.Add("delete from people where id = 2");
    connection.sql->ExecQuery();
  }
  EXPECT_EQ(Ids(path), (std::vector<std::string>{"1", "3"}));
}

TEST(TIBTransaction, DefaultActionRollbackRollsBackOnRelease) {
  std::string path = ibtest::FixtureCopy("layer.sql");
  {
    TestConnection connection(path);
    connection.transaction->DefaultAction = TARollback;
    connection.sql->SQL.Add("delete from people");
    connection.sql->ExecQuery();
  }
  EXPECT_EQ(Ids(path), (std::vector<std::string>{"1", "2", "3"}));
}

TEST(TIBTransaction, CommitRetainingMakesWorkPermanentBeforeALaterRollback) {
  std::string path = ibtest::FixtureCopy("layer.sql");
  {
    TestConnection connection(path);
    auto remove = connection.Statement("delete from people where id = ?");
    remove->SetParam(0, std::int64_t{1});
    remove->ExecQuery();
    connection.transaction->CommitRetaining();
    remove->SetParam(0, std::int64_t{3});
    remove->ExecQuery();
    connection.transaction->Rollback();
  }
  EXPECT_EQ(Ids(path), (std::vector<std::string>{"2", "3"}));
}

// The server checks a dropped view's dependents only at commit: the commit
// fails and rolls everything back.
TEST(TIBTransaction, FailingCommitRollsBack) {
  std::string path = ibtest::FixtureCopy("layer.sql");
  {
    TestConnection connection(path);
    auto statement = connection.Statement("delete from people where id = 1");
    statement->ExecQuery();
    connection.sql->SQL.Add("drop view people_v");
    connection.sql->ExecQuery();
    try {
      connection.transaction->Commit();
      FAIL() << "the view was dropped under its procedure";
    } catch (const EIBError& e) {
      EXPECT_EQ(std::string(e.what()), kViewInUse);
    }
    EXPECT_FALSE(connection.transaction->InTransaction());
    EXPECT_THROW(connection.transaction->Commit(), EIBError);
  }
  EXPECT_EQ(Ids(path), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(ibtest::QueryColumn(
                path, "select rdb$relation_name from rdb$relations where "
                      "rdb$relation_name = 'PEOPLE_V'"),
            std::vector<std::string>{"PEOPLE_V"});
}

// A commit refused because another attachment runs what it drops is not
// tried again later: once the other attachment has let go, releasing the
// transaction commits nothing, after a failed commit and after a failed
// commit retaining alike, embedded and through a server.
TEST(TIBTransaction, RefusedCommitIsNeverCommittedOnceTheLockIsGone) {
  for (bool served : {false, true}) {
    for (bool retaining : {false, true}) {
      SCOPED_TRACE(std::string(served ? "server, " : "embedded, ") +
                   (retaining ? "commit retaining" : "commit"));
      std::string name = ibtest::FixtureCopy("layer.sql");
      std::string user;
      std::string password;
      if (served) {
        ibtest::TestServer& server = ibtest::TestServer::Instance();
        name = server.Dsn(server.NewDatabase("layer.sql"));
        user = server.User();
        password = server.Password();
      }
      {
        TestConnection dropper(name, user, password, false);
        dropper.transaction->Params.Add("lock_timeout=1");
        dropper.database->Open();
        dropper.transaction->StartTransaction();
        {
          TestConnection holder(name, user, password);
          auto running = holder.Statement("select n from uses_view");
          running->ExecQuery();
          dropper.Statement("delete from people where id = 1")->ExecQuery();
          dropper.Statement("drop procedure uses_view")->ExecQuery();
          dropper.Statement("drop view people_v")->ExecQuery();
          try {
            if (retaining) {
              dropper.transaction->CommitRetaining();
            } else {
              dropper.transaction->Commit();
            }
            FAIL() << "committed the drop of what another attachment runs";
          } catch (const EIBError& e) {
            const std::string message = e.what();
            EXPECT_NE(message.find("is in use"), std::string::npos) << message;
          }
          EXPECT_FALSE(dropper.transaction->InTransaction());
        }
        // The holder has let go: a commit now would go through.
      }
      EXPECT_EQ(ibtest::QueryColumn(name, "select id from people order by id", 0, user,
                                    password),
                (std::vector<std::string>{"1", "2", "3"}));
      EXPECT_EQ(ibtest::QueryColumn(name, "select rdb$procedure_name from rdb$procedures "
                                          "where coalesce(rdb$system_flag, 0) = 0 order by 1",
                                    0, user, password),
                (std::vector<std::string>{"COUNT_PEOPLE", "USES_VIEW"}));
    }
  }
}

// Preparing runs the checks that the server defers to the commit; a
// rollback after it undoes everything and leaves no transaction in limbo.
TEST(TIBTransaction, PrepareRunsTheCommitChecksAndARollbackAfterItUndoesAll) {
  std::string path = ibtest::FixtureCopy("layer.sql");
  {
    TestConnection connection(path);
    connection.sql->SQL.Add("drop view people_v");
    connection.sql->ExecQuery();
    try {
      connection.transaction->Prepare();
      FAIL() << "prepared with a view dropped under its procedure";
    } catch (const EIBError& e) {
      EXPECT_EQ(std::string(e.what()), kViewInUse);
      EXPECT_TRUE(e.HasErrorCode(codes::no_meta_update));
    }
    EXPECT_TRUE(connection.transaction->InTransaction());
    connection.transaction->Rollback();

    EXPECT_THROW(connection.transaction->TransactionID(), EIBError);
    connection.transaction->StartTransaction();
    // The number gfix would list: a new one for each transaction.
    const long long first = connection.transaction->TransactionID();
    EXPECT_GT(first, 0);
    auto procedure = connection.Statement("drop procedure uses_view");
    procedure->ExecQuery();
    connection.sql->ExecQuery();
    connection.transaction->Prepare();
    connection.transaction->Rollback();
    EXPECT_FALSE(connection.transaction->InTransaction());
    connection.transaction->StartTransaction();
    EXPECT_GT(connection.transaction->TransactionID(), first);
    connection.transaction->Rollback();
  }
  EXPECT_EQ(ibtest::QueryColumn(path, "select rdb$procedure_name from rdb$procedures "
                                      "where coalesce(rdb$system_flag, 0) = 0 order by 1"),
            (std::vector<std::string>{"COUNT_PEOPLE", "USES_VIEW"}));
  EXPECT_EQ(ibtest::QueryColumn(path, "select count(*) from people_v"),
            std::vector<std::string>{"3"});
  EXPECT_EQ(ibtest::LimboTransactions(path), "");
}

TEST(TIBTransaction, LockTimeoutEndsAWaitForAnotherTransactionsLock) {
  std::string path = ibtest::FixtureCopy("layer.sql");
  TestConnection holder(path);
  auto hold = holder.Statement("update people set note = 'held' where id = 1");
  hold->ExecQuery();

  TestConnection waiter(path, "", "", false);
  waiter.transaction->Params.Add("lock_timeout=1");
  waiter.database->Open();
  waiter.transaction->StartTransaction();
  auto update = waiter.Statement("update people set note = 'mine' where id = 1");
  try {
    update->ExecQuery();
    FAIL() << "updated a row that another transaction holds";
  } catch (const EIBError& e) {
    // Without the limit this statement would wait as long as the holder
    // lives, here for ever.
    const std::string message = e.what();
    EXPECT_EQ(message.substr(0, message.rfind(' ') + 1),
              "deadlock\r\nupdate conflicts with concurrent update\r\n"
              "concurrent transaction number is ");
    // The number the message ends with is the holder's transaction, kept
    // as the argument of its code; the codes before it have none.
    const std::string number = std::to_string(holder.transaction->TransactionID());
    EXPECT_EQ(message.substr(message.rfind(' ') + 1), number);
    EXPECT_EQ(e.Arguments(codes::concurrent_transaction), std::vector<std::string>{number});
    EXPECT_EQ(e.Arguments(codes::update_conflict), std::vector<std::string>{});
    EXPECT_EQ(e.Arguments(codes::obj_in_use), std::vector<std::string>{});
  }
}

TEST(TIBTransaction, UnknownTransactionParameterFailsAtStart) {
  for (const char* param : {"dirty_read", "lock_timeout=x", "lock_timeout", "wait=1"}) {
    TestConnection connection(ibtest::FixtureCopy("layer.sql"), "", "", false);
    connection.transaction->Params.Add(param);
    connection.database->Open();
    try {
      connection.transaction->StartTransaction();
      FAIL() << param;
    } catch (const EIBError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Invalid transaction parameter: ") + param);
    }
    EXPECT_FALSE(connection.transaction->InTransaction());
  }
}

TEST(TIBTransaction, StartNeedsAConnectedDatabaseAndOnlyOnce) {
  TestConnection connection(ibtest::FixtureCopy("layer.sql"), "", "", false);
  EXPECT_THROW(connection.transaction->StartTransaction(), EIBError);
  connection.database->Open();
  connection.transaction->StartTransaction();
  EXPECT_THROW(connection.transaction->StartTransaction(), EIBError);
  EXPECT_THROW(TIBTransaction().Commit(), EIBError);
}

}  // namespace
}  // namespace ibx
