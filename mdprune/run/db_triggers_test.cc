// mdprune and the database triggers: they fire as for any connection (a DDL
// trigger refuses a drop or records it, ON CONNECT and ON TRANSACTION
// COMMIT triggers run) unless -nodbtriggers, which only the database's
// owner and SYSDBA may give.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TIBDatabase.h"
#include "TIBSQL.h"
#include "TIBTransaction.h"
#include "engine_facts.h"
#include "fixture_database.h"
#include "server_messages.h"
#include "test_server.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

using Names = std::vector<std::string>;

const char kFixture[] = "mdprune_db_triggers.sql";
const char kAudit[] = "select what from audit order by n";
const Names kAllTriggers = {"DDL_AUDIT", "KEEP_GUARD", "NO_DROP_GUARD", "RECORD_CONNECT",
                            "TC_CHECK"};

// The first column of `select` on `database`, one value a row without its
// trailing blanks, read on a connection without the database triggers: the
// reading records no connection, and no commit trigger refuses it.
Names Rows(const std::string& database, const std::string& select,
           const std::string& user = "", const std::string& password = "") {
  ibx::TIBSQL sql;
  ibx::TIBDatabase& connection = sql.CreateOwned<ibx::TIBDatabase>();
  sql.SetDatabase(&connection);
  connection.DatabaseName = database;
  connection.Params.SetValue("user_name", user.empty() ? "sysdba" : user);
  connection.Params.SetValue("password", password);
  connection.Params.SetValue("no_db_triggers", "1");
  ibx::TIBTransaction& transaction = sql.CreateOwned<ibx::TIBTransaction>();
  sql.SetTransaction(&transaction);
  transaction.SetDefaultDatabase(&connection);
  connection.Open();
  transaction.StartTransaction();
  sql.SQL.Add(select);
  sql.ExecQuery();
  Names rows;
  while (!sql.Eof()) {
    std::string value = sql.Fields(0).AsString();
    value.erase(value.find_last_not_of(' ') + 1);
    rows.push_back(value);
    sql.Next();
  }
  sql.Close();
  transaction.Rollback();
  return rows;
}

// How many connections of `who` RECORD_CONNECT recorded.
std::string Connections(const std::string& database, const std::string& who = "SYSDBA",
                        const std::string& user = "", const std::string& password = "") {
  return Rows(database, "select count(*) from connects where user_name = '" + who + "'",
              user, password)
      .at(0);
}

// One run on a fresh copy of the fixture: its arguments, exit code and
// output, whether the connect trigger fired for it, and what catalog
// queries and the audit give afterwards (the audit holds each statement
// text as sent, with its line end).
struct Case {
  std::vector<std::string> args;
  int exit_code;
  std::string out;
  bool connect_fired;
  std::vector<std::pair<std::string, Names>> left;
};

const char kGuardRefusal[] =
    "unsuccessful metadata update\r\nDROP VIEW V_GUARD failed\r\nexception 2\r\n"
    "E_NO_DROP\r\nviews may not be dropped";

void CheckCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::string db = ibtest::FixtureCopy(kFixture);
    Outcome run = RunOn(db, c.args);
    EXPECT_EQ(run.exit_code, c.exit_code);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(Connections(db), c.connect_fired ? "1" : "0");
    for (const auto& left : c.left) {
      EXPECT_EQ(Rows(db, left.first), left.second) << left.first;
    }
  }
}

TEST(DatabaseTriggers, DdlAndConnectTriggersFireUnlessNoDbTriggers) {
  CheckCases({
      // The policy trigger refuses the drop of V_GUARD, the audit records
      // the drop of V_FREE.
      {{"-v", "v_guard", "v_free"},
       0,
       Lines({"dropping metadata: ", "V_GUARD (v)", kGuardRefusal, "V_FREE (v)"}),
       true,
       {{kViews, {"V_GUARD"}}, {kAudit, {"drop view V_FREE\n"}}}},
      {{"-nodbtriggers", "-v", "v_guard", "v_free"},
       0,
       Lines({"dropping metadata: ", "V_GUARD (v)", "V_FREE (v)"}),
       false,
       {{kViews, {}}, {kAudit, {}}}},
      {{"-v", "v_guard", "-NoDbTriggers", "v_free"},
       0,
       Lines({"dropping metadata: ", "V_GUARD (v)"}),
       false,
       {{kViews, {"V_FREE"}}, {kAudit, {}}}},
  });
}

// A commit trigger fires at the commit that drops it, and the exception
// that it raises, dropped too, is gone by then: the commit fails, and
// nothing is dropped. With -ce the trigger's drop is committed before the
// exception's; with -nodbtriggers no trigger fires.
TEST(DatabaseTriggers, ACommitTriggerThatTheRunDropsStillFiresAtItsCommit) {
  CheckCases({
      {{"-x", "e_bad"},
       2,
       Lines({"dropping metadata: ", "E_BAD (x)", "   TC_CHECK (t)",
              "invalid request BLR at offset 29\r\nexception E_BAD not defined\r\n"
              "the commit failed in the database trigger TC_CHECK, which this run "
              "dropped: it still fires at the commit of its drop; with -nodbtriggers the "
              "database triggers do not fire"}),
       true,
       {{kExceptions, {"E_BAD", "E_KEEP", "E_NO_DROP"}},
        {kTriggers, kAllTriggers},
        {kAudit, {}}}},
      // The prepare of a dry run fires it as the commit does.
      {{"-dryrun", "-x", "e_bad"},
       2,
       Lines({"dropping metadata: ", "E_BAD (x)", "   TC_CHECK (t)",
              "invalid request BLR at offset 29\r\nexception E_BAD not defined\r\n"
              "the commit failed in the database trigger TC_CHECK, which this run "
              "dropped: it still fires at the commit of its drop; with -nodbtriggers the "
              "database triggers do not fire",
              "dry run: nothing was changed; the server would not commit these drops"}),
       true,
       {{kExceptions, {"E_BAD", "E_KEEP", "E_NO_DROP"}},
        {kTriggers, kAllTriggers},
        {kAudit, {}}}},
      {{"-ce", "-x", "e_bad"},
       0,
       Lines({"dropping metadata: ", "E_BAD (x)", "   TC_CHECK (t)"}),
       true,
       {{kExceptions, {"E_KEEP", "E_NO_DROP"}},
        {kTriggers, Without(kAllTriggers, {"TC_CHECK"})},
        {kAudit, {"drop trigger TC_CHECK\n", "drop exception E_BAD\n"}}}},
      {{"-nodbtriggers", "-x", "e_bad"},
       0,
       Lines({"dropping metadata: ", "E_BAD (x)", "   TC_CHECK (t)"}),
       false,
       {{kExceptions, {"E_KEEP", "E_NO_DROP"}},
        {kTriggers, Without(kAllTriggers, {"TC_CHECK"})},
        {kAudit, {}}}},
  });
}

// A commit trigger that the run does not drop refuses the commit: named
// by the server, and by the line after its message.
TEST(DatabaseTriggers, ACommitTriggerThatRefusesTheCommitIsNamed) {
  CheckCases({
      {{"-p", "keep_me", "-v", "v_free"},
       2,
       Lines({"dropping metadata: ", "KEEP_ME (p)", "V_FREE (v)",
              "exception 3\r\nE_KEEP\r\nKEEP_ME must stay\r\n"
              "At trigger 'KEEP_GUARD' line: 4, col: 5\r\n"
              "the commit failed in the database trigger KEEP_GUARD (on transaction "
              "commit); with -nodbtriggers the database triggers do not fire"}),
       true,
       {{kProcedures, {"KEEP_ME"}}, {kViews, {"V_FREE", "V_GUARD"}}, {kAudit, {}}}},
      {{"-dryrun", "-p", "keep_me", "-v", "v_free"},
       2,
       Lines({"dropping metadata: ", "KEEP_ME (p)", "V_FREE (v)",
              "exception 3\r\nE_KEEP\r\nKEEP_ME must stay\r\n"
              "At trigger 'KEEP_GUARD' line: 4, col: 5\r\n"
              "the commit failed in the database trigger KEEP_GUARD (on transaction "
              "commit); with -nodbtriggers the database triggers do not fire",
              "dry run: nothing was changed; the server would not commit these drops"}),
       true,
       {{kProcedures, {"KEEP_ME"}}, {kViews, {"V_FREE", "V_GUARD"}}, {kAudit, {}}}},
      {{"-nodbtriggers", "-p", "keep_me"},
       0,
       Lines({"dropping metadata: ", "KEEP_ME (p)"}),
       false,
       {{kProcedures, {}}, {kAudit, {}}}},
  });
}

// Through the server: a user who is neither the owner nor SYSDBA may not
// leave the triggers out, and asking for it ends the run before anything
// is dropped. Without -nodbtriggers his run goes on as any other.
TEST(DatabaseTriggers, NoDbTriggersIsAnErrorForAUserWhoIsNotTheOwner) {
  ibtest::TestServer& server = ibtest::TestServer::Instance();
  const std::string db = server.Dsn(server.NewDatabase(kFixture));
  ibtest::Isql(db,
               "create or alter user trigger_clerk password 'clerk-pw';\n"
               "grant drop any view to user trigger_clerk;\n"
               "commit;\n",
               1, server.User(), server.Password());
  const std::vector<std::string> clerk = {"-user", "trigger_clerk", "-password", "clerk-pw"};
  auto left = [&](const std::string& query) {
    return Rows(db, query, server.User(), server.Password());
  };

  std::vector<std::string> args = clerk;
  args.insert(args.end(), {"-nodbtriggers", "-v", "v_free"});
  Outcome run = RunOn(db, args);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out,
            Lines({ibtest::DeniedTaskMessage() +
                   ibtest::MissingPrivilegeLine("IGNORE_DB_TRIGGERS") + "\r\n"
                   "-nodbtriggers: only the database's owner and SYSDBA may connect without "
                   "the database triggers; nothing was changed"}));
  EXPECT_EQ(Connections(db, "TRIGGER_CLERK", server.User(), server.Password()), "0");
  EXPECT_EQ(left(kViews), (Names{"V_FREE", "V_GUARD"}));

  args = clerk;
  args.insert(args.end(), {"-v", "v_free"});
  run = RunOn(db, args);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Lines({"dropping metadata: ", "V_FREE (v)"}));
  EXPECT_EQ(Connections(db, "TRIGGER_CLERK", server.User(), server.Password()), "1");
  EXPECT_EQ(left(kViews), Names{"V_GUARD"});
  // (The audit records the user's creation too.)
  EXPECT_EQ(left(kAudit), (Names{"create or alter user trigger_clerk password 'clerk-pw'",
                                 "drop view V_FREE\n"}));
}

}  // namespace
}  // namespace mdprune
