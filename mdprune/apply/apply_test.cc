// -apply CHANGE: the dependents of the targets dropped, the change made, the
// dependents re-created, all in one run that ends with everything back and
// the change made, or with the database as it was; and the dry run of it,
// which changes nothing.

#include <gtest/gtest.h>

#include <csignal>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fixture_database.h"
#include "kill_after_lines.h"
#include "metadata_extract.h"
#include "row_snapshot.h"
#include "test_server.h"
#include "udr_module.h"
#include "run_program.h"
#include "apply/apply_change.h"
#include "dry_run/other_attachment.h"
#include "recreate/script_checks.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

using Statements = std::vector<std::string>;

const char kFixture[] = "apply.sql";

std::string WriteChange(const std::string& db, const std::string& text) {
  const std::string path = db + ".change.sql";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// True when `out` has a line that begins with `start`.
bool HasLine(const std::string& out, const std::string& start) {
  return out.compare(0, start.size(), start) == 0 ||
         out.find("\r\n" + start) != std::string::npos;
}

const char kPrivileges[] =
    "select trim(rdb$user) || ' ' || rdb$privilege || ' ' || trim(rdb$relation_name) "
    "from rdb$user_privileges where rdb$user in ('AUDITOR', 'P_STOCK', 'V_ITEMS') "
    "order by 1";
const char kComments[] =
    "select trim(rdb$relation_name) || ': ' || rdb$description from rdb$relations "
    "where rdb$description is not null union all "
    "select trim(rdb$procedure_name) || ': ' || rdb$description from rdb$procedures "
    "where rdb$description is not null union all "
    "select trim(rdb$procedure_name) || '.' || trim(rdb$parameter_name) || ': ' || "
    "rdb$description from rdb$procedure_parameters where rdb$description is not null "
    "order by 1";

// The rows of `query`, sorted: the order of a union's rows is the server's.
std::vector<std::string> Sorted(const std::string& db, const std::string& query) {
  std::vector<std::string> rows = Catalog(db, query);
  std::sort(rows.begin(), rows.end());
  return rows;
}

// A change that passes: what differs afterwards is only what the change
// itself altered, whose statements in the extract begin with one of
// `altered`; the rows are unchanged unless the change drops a column.
struct PassingCase {
  std::string what;
  std::vector<std::string> targets;
  std::string change;
  std::vector<std::string> altered;  // starts of the extract's statements
  bool rows_unchanged;
};

TEST(Apply, AChangeThatPassesEndsWithEverythingBack) {
  const std::vector<PassingCase> cases = {
      {"a widened column",
       {"-column", "items.qty"},
       "alter table items alter qty type bigint;\n",
       {"CREATE TABLE ITEMS "},
       true},
      {"a column dropped and added again",
       {"-column", "items.qty"},
       "alter table items drop qty;\nalter table items add qty integer;\n",
       {"CREATE TABLE ITEMS "},
       false},
      {"a view's columns changed under a procedure and a view",
       {"-v", "v_items"},
       "alter view v_items (id, qty, price) as select id, qty, price from items;\n",
       {"CREATE VIEW V_ITEMS ", "/* View: V_ITEMS"},
       true},
      {"a procedure's outputs changed under a view",
       {"-p", "p_qty"},
       "set term ^ ;\n"
       "alter procedure p_qty (item integer) returns (qty integer, price numeric(9, 2))\n"
       "as\nbegin\n  select qty, price from items where id = :item into :qty, :price;\n"
       "  suspend;\nend^\nset term ; ^\n",
       {"CREATE OR ALTER PROCEDURE P_QTY ", "ALTER PROCEDURE P_QTY "},
       true},
  };
  for (const PassingCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string db = ibtest::FixtureCopy(kFixture, 3);
    const Statements before = ibtest::ExtractMetadata(db);
    const std::map<std::string, std::string> rows = ibtest::RowSnapshot(db);
    const std::vector<std::string> privileges = Catalog(db, kPrivileges);
    const std::vector<std::string> comments = Sorted(db, kComments);

    std::vector<std::string> args = {"-apply", WriteChange(db, c.change)};
    args.insert(args.end(), c.targets.begin(), c.targets.end());
    std::vector<std::string> dry = args;
    dry.insert(dry.begin(), {"-dryrun", "-recreate", db + ".dry.sql"});
    const Outcome tried = RunOn(db, dry);
    EXPECT_EQ(tried.exit_code, 0) << tried.out;
    EXPECT_TRUE(ibtest::SameMetadata(before, ibtest::ExtractMetadata(db)))
        << "the dry run changed the database";
    EXPECT_EQ(ibtest::RowSnapshot(db), rows);

    args.insert(args.begin(), {"-recreate", db + ".recreate.sql"});
    const Outcome run = RunOn(db, args);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_TRUE(HasLine(run.out, "applied: ")) << run.out;
    const ibtest::ExtractDifference difference =
        ibtest::CompareExtracts(before, ibtest::ExtractMetadata(db));
    for (const std::string& statement : difference.missing) {
      bool altered = false;
      for (const std::string& start : c.altered) {
        altered = altered || statement.compare(0, start.size(), start) == 0;
      }
      EXPECT_TRUE(altered) << "not back as it was: " << statement;
    }
    EXPECT_FALSE(difference.missing.empty()) << "the change was not made";
    EXPECT_EQ(difference.missing.size(), difference.extra.size())
        << ibtest::DescribeDifference(difference);
    if (c.rows_unchanged) {
      EXPECT_EQ(ibtest::RowSnapshot(db), rows);
    }
    EXPECT_EQ(Catalog(db, kPrivileges), privileges);
    EXPECT_EQ(Sorted(db, kComments), comments);
  }
}

// Two computed columns of the table use the column: each is read before
// its drop, so its place counts only the columns still there then; the
// check after the run must take them as they came back, at their places.
TEST(Apply, ComputedColumnsComeBackAtTheirPlaces) {
  const char kColumns[] =
      "select rdb$field_name from rdb$relation_fields where rdb$relation_name = 'T' "
      "order by rdb$field_position";
  struct Case {
    std::string change;
    int exit_code;
    std::string last;
  };
  const std::vector<Case> cases = {
      {"alter table t alter c type bigint;\n", 0,
       "applied: 1 statement of the change; 3 objects re-created, 0 defined by the change"},
      {"alter table t drop c;\n", 2,
       "nothing was changed: the database is as it was before the run"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    const std::string db = ibtest::FixtureCopy("apply_columns.sql", 3);
    const std::vector<std::string> columns = Catalog(db, kColumns);
    const Outcome run = RunOn(db, {"-apply", WriteChange(db, c.change), "-recreate",
                                   db + ".recreate.sql", "-column", "t.c"});
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
    EXPECT_TRUE(HasLine(run.out, c.last)) << run.out;
    EXPECT_EQ(Catalog(db, kColumns), columns);
  }
}

// A rename is refused in the transaction that dropped what used the
// column: the drops are committed first, and the change, which defines the
// direct users anew, runs after them; the run brings back the rest, with
// its privileges and comments, and the privileges and comments of what the
// change defined.
TEST(Apply, ARenameCommitsTheDropsFirstAndBringsBackTheRest) {
  const std::string db = ibtest::FixtureCopy(kFixture, 3);
  const std::vector<std::string> privileges = Catalog(db, kPrivileges);
  const std::vector<std::string> comments = Sorted(db, kComments);
  const std::map<std::string, std::string> rows = ibtest::RowSnapshot(db);
  const std::string change = WriteChange(db,
      "alter table items alter qty to quantity;\n"
      "alter table items add total computed by (quantity * price);\n"
      "create index items_qty on items (quantity);\n"
      "alter table items add constraint qty_positive check (quantity >= 0);\n"
      "create view v_items (id, qty) as select id, quantity from items;\n"
      "set term ^ ;\n"
      "create procedure p_qty (item integer) returns (qty integer)\n"
      "as\nbegin\n  select quantity from items where id = :item into :qty;\n"
      "  suspend;\nend^\n"
      "create trigger items_bu for items before update\n"
      "as\nbegin\n  if (new.quantity < 0) then exception e_qty;\nend^\n"
      "set term ; ^\n");

  const Outcome dry = RunOn(db, {"-dryrun", "-apply", change, "-recreate", db + ".dry.sql",
                                 "-column", "items.qty"});
  EXPECT_EQ(dry.exit_code, 2) << dry.out;
  EXPECT_TRUE(HasLine(dry.out, "dry run: nothing was changed; the server tries this change "
                               "only once the drops are committed"))
      << dry.out;
  EXPECT_EQ(Catalog(db, "select rdb$field_name from rdb$relation_fields where "
                        "rdb$relation_name = 'ITEMS' and rdb$field_name = 'QTY'"),
            std::vector<std::string>{"QTY"});

  const Outcome run = RunOn(db, {"-apply", change, "-recreate", db + ".recreate.sql",
                                 "-column", "items.qty"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_TRUE(HasLine(run.out, "change file " + change +
                                   ", line 1: the server refuses it until the drops are "
                                   "committed; the drops are committed"))
      << run.out;
  EXPECT_TRUE(HasLine(run.out, "applied: 7 statements of the change; 4 objects re-created, "
                               "6 defined by the change"))
      << run.out;
  EXPECT_EQ(Catalog(db, kViews), (std::vector<std::string>{"V_ITEMS", "V_QTY", "V_STOCK"}));
  EXPECT_EQ(Catalog(db, kProcedures), (std::vector<std::string>{"P_QTY", "P_STOCK"}));
  // The view's trigger, which the change did not make, is back on the view
  // the change made.
  EXPECT_EQ(Catalog(db, kTriggers), (std::vector<std::string>{"ITEMS_BU", "V_ITEMS_BI"}));
  EXPECT_EQ(Catalog(db, kPrivileges), privileges);
  EXPECT_EQ(Sorted(db, kComments), comments);
  EXPECT_EQ(ibtest::RowSnapshot(db).size(), rows.size());
  // What the run brought back works on the renamed column.
  EXPECT_EQ(Catalog(db, "select total from p_stock"), std::vector<std::string>{"12"});
}

// A change that breaks what depends on the column: every dependent that
// cannot come back is named, and the database is as it was, rows and all.
TEST(Apply, AChangeThatBreaksDependentsLeavesTheDatabaseAsItWas) {
  struct FailingCase {
    std::string what;
    std::string change;
    std::vector<std::string> named;  // lines that must be there
  };
  const std::vector<FailingCase> cases = {
      {"a dropped column",
       "alter table items drop qty;\n",
       {"V_ITEMS (v) cannot be re-created after the change: ",
        "P_QTY (p) cannot be re-created after the change: ",
        "ITEMS_BU (t) cannot be re-created after the change: ",
        "QTY_POSITIVE (c) cannot be re-created after the change: ",
        "ITEMS_QTY (i) cannot be re-created after the change: "}},
      {"a renamed column whose users the change leaves alone",
       "alter table items alter qty to quantity;\n",
       {"V_ITEMS (v) cannot be re-created after the change: ",
        "P_QTY (p) cannot be re-created after the change: "}},
      {"a statement of the change that fails",
       "alter table items alter qty type bigint;\nalter table nothing add x integer;\n",
       {"change file "}},
  };
  for (const FailingCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string db = ibtest::FixtureCopy(kFixture, 3);
    const Statements before = ibtest::ExtractMetadata(db);
    const std::map<std::string, std::string> rows = ibtest::RowSnapshot(db);
    const std::vector<std::string> privileges = Catalog(db, kPrivileges);
    const std::vector<std::string> comments = Sorted(db, kComments);
    const std::string change = WriteChange(db, c.change);
    const Outcome run =
        RunOn(db, {"-apply", change, "-recreate", db + ".recreate.sql", "-column", "items.qty"});
    EXPECT_EQ(run.exit_code, 2) << run.out;
    for (const std::string& line : c.named) EXPECT_TRUE(HasLine(run.out, line)) << run.out;
    EXPECT_TRUE(HasLine(run.out, "nothing was changed: the database is as it was before the run"))
        << run.out;
    EXPECT_TRUE(ibtest::SameMetadata(before, ibtest::ExtractMetadata(db)));
    EXPECT_EQ(ibtest::RowSnapshot(db), rows);
    EXPECT_EQ(Catalog(db, kPrivileges), privileges);
    EXPECT_EQ(Sorted(db, kComments), comments);
  }
}

// The rename's change, which defines the column's direct users anew.
const char kRenameChange[] =
    "alter table items alter qty to quantity;\n"
    "alter table items add total computed by (quantity * price);\n"
    "create index items_qty on items (quantity);\n"
    "alter table items add constraint qty_positive check (quantity >= 0);\n"
    "create view v_items (id, qty) as select id, quantity from items;\n"
    "set term ^ ;\n"
    "create procedure p_qty (item integer) returns (qty integer)\n"
    "as\nbegin\n  select quantity from items where id = :item into :qty;\n"
    "  suspend;\nend^\n"
    "create trigger items_bu for items before update\n"
    "as\nbegin\n  if (new.quantity < 0) then exception e_qty;\nend^\n"
    "set term ; ^\n";

// Killed once the drops are committed and before the change is: the
// re-create script, written before that commit, replays onto the database
// as the kill left it and gives back what was there.
TEST(Apply, AKillBetweenTheCommitsLeavesAScriptThatPutsItAllBack) {
  const std::string db = ibtest::FixtureCopy(kFixture, 3);
  const Statements before = ibtest::ExtractMetadata(db);
  const std::map<std::string, std::string> rows = ibtest::RowSnapshot(db);
  const std::string script = db + ".recreate.sql";
  // The change's second statement holds the run there for a few seconds,
  // so that the kill comes between the two commits however busy the
  // machine.
  const std::string change =
      std::string("alter table items alter qty to quantity;\n"
                  "set term ^ ;\n"
                  "execute block as declare started timestamp = 'now'; begin\n"
                  "  while (datediff(second from started to cast('now' as timestamp)) < 8) do\n"
                  "    started = started;\n"
                  "end^\n"
                  "set term ; ^\n") +
      std::string(kRenameChange).substr(std::string("alter table items alter qty to quantity;\n").size());
  const std::vector<std::string> args = {"-database", db, "-apply", WriteChange(db, change),
                                         "-recreate", script, "-column", "items.qty"};
  // The script's line, the heading, eleven tree lines, the line that says
  // the drops are committed.
  const ibtest::ProgramResult run = ibtest::RunKillingAfterLines(MDPRUNE_BINARY, args, 14);
  EXPECT_EQ(run.exit_code, 137) << run.out;
  EXPECT_TRUE(HasLine(run.out, "change file ")) << run.out;
  EXPECT_NE(Catalog(db, kViews), Catalog(ibtest::FixtureCopy(kFixture, 3), kViews))
      << "the drops were not committed: the kill came too early to test anything";
  const ibtest::ProgramResult replay =
      ibtest::RunProgram(MDPRUNE_ISQL, {"-q", "-bail", "-ch", "UTF8", "-i", script, db});
  EXPECT_EQ(replay.exit_code, 0) << replay.out << replay.err;
  EXPECT_TRUE(ibtest::SameMetadata(before, ibtest::ExtractMetadata(db)));
  EXPECT_EQ(ibtest::RowSnapshot(db), rows);
}

// A change file that the run refuses, or a run that cannot keep the
// promise: exit code 2 before anything is dropped.
TEST(Apply, RefusedBeforeAnythingIsDropped) {
  struct RefusedCase {
    std::string what;
    std::string change;
    std::vector<std::string> more;
    std::string line;
  };
  const std::vector<RefusedCase> cases = {
      {"a commit in the change", "alter table items alter qty type bigint;\ncommit;\n", {},
       "line 2"},
      {"-ce", "alter table items alter qty type bigint;\n", {"-ce"},
       "-ce cannot be given with -apply: a change commits once, with everything back"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string db = ibtest::FixtureCopy(kFixture, 3);
    const Statements before = ibtest::ExtractMetadata(db);
    std::vector<std::string> args = {"-apply", WriteChange(db, c.change), "-recreate",
                                      db + ".recreate.sql", "-column", "items.qty"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const Outcome run = RunOn(db, args);
    EXPECT_EQ(run.exit_code, 2) << run.out;
    EXPECT_NE(run.out.find(c.line), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("dropping metadata"), std::string::npos) << run.out;
    EXPECT_TRUE(ibtest::SameMetadata(before, ibtest::ExtractMetadata(db)));
    EXPECT_EQ(ReadFile(db + ".recreate.sql"), "");
  }
}

// Another attachment holds a dependent (a view it selects from): the run
// ends with the change made and everything back, or with the database as
// it was, and says which.
TEST(Apply, AnotherAttachmentHoldingADependent) {
  const std::string db = ibtest::FixtureCopy(kFixture, 3);
  const Statements before = ibtest::ExtractMetadata(db);
  const std::map<std::string, std::string> rows = ibtest::RowSnapshot(db);
  Outcome run;
  {
    OtherAttachment other(db, "", "", "select * from v_stock");
    run = RunOn(db, {"-apply", WriteChange(db, kRenameChange), "-recreate", db + ".recreate.sql",
                     "-column", "items.qty"});
  }
  const ibtest::ExtractDifference difference =
      ibtest::CompareExtracts(before, ibtest::ExtractMetadata(db));
  if (run.exit_code == 0) {
    EXPECT_TRUE(HasLine(run.out, "applied: ")) << run.out;
    EXPECT_FALSE(difference.Same());
    EXPECT_EQ(Catalog(db, kViews), (std::vector<std::string>{"V_ITEMS", "V_QTY", "V_STOCK"}));
  } else {
    EXPECT_EQ(run.exit_code, 2) << run.out;
    EXPECT_TRUE(HasLine(run.out, "nothing was changed: the database is as it was before the run"))
        << run.out;
    EXPECT_TRUE(difference.Same()) << ibtest::DescribeDifference(difference);
    EXPECT_EQ(ibtest::RowSnapshot(db), rows);
  }
}

// A DDL trigger that refuses a statement of the change makes a failed
// step like any refusal: the database is as it was. With -nodbtriggers the
// trigger does not fire, and the change is made.
TEST(Apply, ADdlTriggerThatRefusesTheChange) {
  const char kSchema[] =
      "create table t (id integer, c integer);\n"
      "create view v_t as select id, c from t;\n"
      "create exception no_change 'no change today';\n"
      "set term ^ ;\n"
      "create trigger no_alter before alter table as begin exception no_change; end^\n"
      "set term ; ^\n";
  const char kType[] =
      "select f.rdb$field_type from rdb$relation_fields rf join rdb$fields f on "
      "f.rdb$field_name = rf.rdb$field_source where rf.rdb$relation_name = 'T' and "
      "rf.rdb$field_name = 'C'";
  struct Case {
    std::vector<std::string> more;
    int exit_code;
    std::string type;  // of T.C afterwards: 8 INTEGER, 16 BIGINT
  };
  for (const Case& c : std::vector<Case>{{{}, 2, "8"}, {{"-nodbtriggers"}, 0, "16"}}) {
    SCOPED_TRACE(::testing::PrintToString(c.more));
    const std::string db = ibtest::DatabaseFromSql(kSchema, 3);
    std::vector<std::string> args = {"-apply",
                                     WriteChange(db, "alter table t alter c type bigint;\n"),
                                     "-recreate", db + ".recreate.sql", "-column", "t.c"};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const Outcome run = RunOn(db, args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
    if (c.exit_code == 2) {
      EXPECT_TRUE(HasLine(run.out, "nothing was changed: the database is as it was before the run"))
          << run.out;
      EXPECT_NE(run.out.find("no change today"), std::string::npos) << run.out;
    }
    EXPECT_EQ(Catalog(db, kType), std::vector<std::string>{c.type});
    EXPECT_EQ(Catalog(db, kViews), std::vector<std::string>{"V_T"});
  }
}

// An external function (of the tests' UDR module) replaced by a PSQL
// function of the same name, as a DBA does where external code may no
// longer run: what calls it comes back and calls the new one.
TEST(Apply, AnExternalFunctionReplacedByAPsqlFunction) {
  const std::vector<std::string> udr = ibtest::UdrModuleEnvironment();
  const std::string empty = ibtest::DatabaseFromSql("create table t (id integer);\n", 3);
  const std::string db = ibtest::TempPath("apply-external.fdb");
  std::filesystem::copy_file(empty, db);
  const ibtest::ProgramResult load = ibtest::RunProgramWithInput(
      MDPRUNE_ISQL, {"-q", "-bail", "-ch", "UTF8", db},
      "set term ^;\n"
      "create function f_ext (a integer) returns integer\n"
      "external name 'ibtest_udr!function' engine udr^\n"
      "create procedure p_use (x integer) returns (y integer)\n"
      "as begin y = f_ext(x); suspend; end^\n"
      "set term ;^\n"
      "create view v_use (y) as select y from p_use(1);\n"
      "grant execute on function f_ext to procedure p_use;\n"
      "grant select on v_use to user auditor;\n"
      "comment on procedure p_use is 'uses f_ext';\n"
      "commit;\n",
      udr);
  ASSERT_EQ(load.exit_code, 0) << load.out << load.err;
  const std::string change = WriteChange(db,
      "drop function f_ext;\n"
      "set term ^ ;\n"
      "create function f_ext (a integer) returns integer as begin return a + 1; end^\n"
      "set term ; ^\n");
  const ibtest::ProgramResult run = ibtest::RunProgram(
      MDPRUNE_BINARY, {"-database", db, "-apply", change, "-recreate", db + ".recreate.sql",
                       "-f", "f_ext"},
      udr);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_TRUE(HasLine(run.out, "applied: 2 statements of the change; 2 objects re-created, "
                               "0 defined by the change"))
      << run.out;
  // In one transaction: the server lets the function go once what used it
  // is dropped in it.
  EXPECT_FALSE(HasLine(run.out, "change file ")) << run.out;
  EXPECT_EQ(Catalog(db, "select coalesce(rdb$engine_name, 'PSQL') from rdb$functions "
                        "where rdb$function_name = 'F_EXT'"),
            std::vector<std::string>{"PSQL"});
  EXPECT_EQ(Catalog(db, "select y from v_use"), std::vector<std::string>{"2"});
  EXPECT_EQ(Catalog(db, "select trim(rdb$user) || ' ' || trim(rdb$privilege) || ' ' || "
                        "trim(rdb$relation_name) from rdb$user_privileges where rdb$user in "
                        "('P_USE', 'AUDITOR') order by 1"),
            (std::vector<std::string>{"AUDITOR S V_USE", "P_USE X F_EXT"}));
  EXPECT_EQ(Catalog(db, "select rdb$description from rdb$procedures "
                        "where rdb$procedure_name = 'P_USE'"),
            std::vector<std::string>{"uses f_ext"});
}

// A refusal for a lock names the other attachment (this process, through
// the server) after the server's message, marked as the holder where the
// server names its transaction, and the run then puts the
// database back: the change refused (the other transaction changed the
// view's catalog row and has not committed), or the commit (the other
// attachment runs the procedure that the run dropped and re-created).
TEST(Apply, ARefusalForALockNamesTheHolder) {
  struct Case {
    std::string what;
    std::string held;  // the other attachment's statement
    // The line of the refusal, from the change file's path and the other
    // transaction's number.
    std::function<std::string(const std::string&, const std::string&)> refusal;
    // Whether the refusal names the other transaction: its attachment is
    // then marked as the holder.
    bool named;
  };
  const std::vector<Case> cases = {
      {"the change", "comment on view v1 is 'held'",
       [](const std::string& change, const std::string& number) {
         return "change file " + change +
                ", line 1: unsuccessful metadata update\r\nCOMMENT ON V1 failed\r\n"
                "deadlock\r\nupdate conflicts with concurrent update\r\n"
                "concurrent transaction number is " + number;
       },
       true},
      {"the commit", "select n from p_v2",
       [](const std::string&, const std::string&) {
         return std::string(
             "the commit of the change was refused: lock conflict on no wait "
             "transaction\r\nunsuccessful metadata update\r\nobject PROCEDURE \"P_V2\" is in use");
       },
       false},
  };
  ibtest::TestServer& server = ibtest::TestServer::Instance();
  const std::string user = server.User();
  const std::string password = server.Password();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string db = server.Dsn(server.NewDatabase("mdprune.sql"));
    const std::string change =
        WriteChange(ibtest::TempPath("held"), "comment on view v1 is 'changed';\n");
    const std::string script = ibtest::TempPath("held.recreate.sql");
    std::remove(script.c_str());
    Outcome run;
    std::string holder;
    std::string number;
    long long pid = 0;
    {
      OtherAttachment other(db, user, password, c.held);
      holder = other.HolderLine(&pid);
      number = other.TransactionNumber();
      run = RunOn(db, {"-user", user, "-password", password, "-apply", change, "-recreate",
                       script, "-v", "v2", "-wait", "0"});
    }
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(pid, static_cast<long long>(getpid()));
    const std::string holds =
        c.named ? Lines({"  holds transaction " + number + ", which the server names"}) : "";
    EXPECT_EQ(run.out, Lines({"re-create script: " + script, "dropping metadata: ", "V2 (v)",
                              "   P_V2 (p)", c.refusal(change, number),
                              "the other attachments, one of which may hold it:", holder}) +
                           holds + Lines({ApplyChange::kNothingChanged}));
    EXPECT_EQ(Catalog(db, kViews, 0, user, password),
              (std::vector<std::string>{"LONELY", "V1", "V2", "V3"}));
    EXPECT_EQ(Catalog(db, kProcedures, 0, user, password),
              (std::vector<std::string>{"PING", "PONG", "P_RAISE", "P_V2"}));
  }
}

// Through a server: the rename, whose drops are committed first, and a
// change that fails after that commit, which the run puts back on a new
// connection.
TEST(Apply, ThroughTheServer) {
  ibtest::TestServer& server = ibtest::TestServer::Instance();
  const std::string user = server.User();
  const std::string password = server.Password();
  {
    const std::string db = server.Dsn(server.NewDatabase(kFixture, 3));
    const Outcome run =
        RunOn(db, {"-user", user, "-password", password, "-apply",
                   WriteChange(ibtest::TempPath("rename"), kRenameChange), "-recreate",
                   ibtest::TempPath("rename.recreate.sql"), "-column", "items.qty"});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(Catalog(db, kViews, 0, user, password),
              (std::vector<std::string>{"V_ITEMS", "V_QTY", "V_STOCK"}));
    EXPECT_EQ(Catalog(db, "select total from p_stock", 0, user, password),
              std::vector<std::string>{"12"});
  }
  {
    const std::string path = server.NewDatabase(kFixture, 3);
    const std::string db = server.Dsn(path);
    const std::vector<std::string> views = Catalog(db, kViews, 0, user, password);
    const std::vector<std::string> procedures = Catalog(db, kProcedures, 0, user, password);
    const Outcome run =
        RunOn(db, {"-user", user, "-password", password, "-apply",
                   WriteChange(ibtest::TempPath("broken"), "alter table items alter qty to q;\n"),
                   "-recreate", ibtest::TempPath("broken.recreate.sql"), "-column", "items.qty"});
    EXPECT_EQ(run.exit_code, 2) << run.out;
    EXPECT_TRUE(HasLine(run.out, "nothing was changed: the database is as it was before the run"))
        << run.out;
    EXPECT_EQ(Catalog(db, kViews, 0, user, password), views);
    EXPECT_EQ(Catalog(db, kProcedures, 0, user, password), procedures);
    EXPECT_EQ(Catalog(db, "select total from p_stock", 0, user, password),
              std::vector<std::string>{"12"});
  }
}

// The connection lost at the change's commit, through a server. Before the
// commit (another attachment shuts the run's down), or before the commit of
// the drops that a rename needs first: the server may or may not have made
// it, as far as the run can know, so the last line names the script, whose
// replay then changes nothing. After it (the server killed
// before the check): the change stands with everything re-created, and the
// last line says so instead of "nothing was changed".
TEST(Apply, ALostConnectionAtTheChangesCommitIsReportedAsItIs) {
  const char kQtyType[] =
      "select f.rdb$field_type from rdb$relation_fields r join rdb$fields f "
      "on f.rdb$field_name = r.rdb$field_source "
      "where r.rdb$relation_name = 'ITEMS' and r.rdb$field_name = 'QTY'";
  const char kWiden[] = "alter table items alter qty type bigint;\n";
  struct Lost {
    ApplyStage stage;
    bool server_killed;
    std::string change;
    std::string last_line_begins;
    std::string qty_type;  // 8 integer, 16 bigint
  };
  for (const Lost& c : std::vector<Lost>{
           // The rename's drops are committed ahead of the change.
           {ApplyStage::kBeforeDropsCommit, false, kRenameChange,
            "the commit of the drops got no answer: the server may have made it or not; run ",
            "8"},
           {ApplyStage::kBeforeChangeCommit, false, kWiden,
            "the commit of the change got no answer: the server may have made it or not; run ",
            "8"},
           {ApplyStage::kAfterChangeCommit, true, kWiden,
            "the change is committed with the objects re-created after it; only the check of "
            "their definitions did not end",
            "16"},
       }) {
    SCOPED_TRACE(c.last_line_begins);
    ibtest::TestServer& server = ibtest::TestServer::Instance();
    const std::string user = server.User();
    const std::string password = server.Password();
    const std::string path = server.NewDatabase(kFixture, 3);
    const std::string db = server.Dsn(path);
    const std::vector<std::string> views = Catalog(db, kViews, 0, user, password);
    const std::vector<std::string> procedures = Catalog(db, kProcedures, 0, user, password);
    const std::string name = c.server_killed ? "lost-after"
                             : c.stage == ApplyStage::kBeforeDropsCommit ? "lost-drops"
                                                                         : "lost-before";
    const std::string script = ibtest::TempPath(name + ".recreate.sql");
    RunSettings settings = ReadCommandLine(
        {"-database", db, "-user", user, "-password", password, "-apply",
         WriteChange(ibtest::TempPath(name), c.change),
         "-recreate", script, "-column", "items.qty"});
    settings.apply_hook = [&](ApplyStage at) {
      if (at != c.stage) return;
      if (c.server_killed) {
        ::kill(server.Pid(), SIGKILL);
        server.Stop();
      } else {
        ibtest::Isql(db, "delete from mon$attachments "
                         "where mon$attachment_id <> current_connection; commit;",
                     1, user, password);
      }
    };
    std::ostringstream out;
    EXPECT_EQ(mdprune::Run(settings, out), 2);
    const std::string text = out.str();
    EXPECT_EQ(text.find("nothing was changed"), std::string::npos) << text;
    const std::size_t last = text.rfind("\r\n", text.size() - 3) + 2;
    EXPECT_EQ(text.substr(last, c.last_line_begins.size()), c.last_line_begins) << text;
    // Once the server is gone, the file is opened embedded.
    const std::string target = c.server_killed ? path : db;
    const std::string login_user = c.server_killed ? "" : user;
    const std::string login_password = c.server_killed ? "" : password;
    if (!c.server_killed) {
      std::vector<std::string> args = {"-q", "-bail", "-ch", "UTF8", "-user", user,
                                       "-password", password, "-i", script, db};
      const ibtest::ProgramResult replay = ibtest::RunProgram(MDPRUNE_ISQL, args);
      EXPECT_EQ(replay.exit_code, 0) << replay.out << replay.err;
    }
    EXPECT_EQ(Catalog(target, kQtyType, 0, login_user, login_password),
              std::vector<std::string>{c.qty_type});
    EXPECT_EQ(Catalog(target, kViews, 0, login_user, login_password), views);
    EXPECT_EQ(Catalog(target, kProcedures, 0, login_user, login_password), procedures);
  }
}

}  // namespace
}  // namespace mdprune
