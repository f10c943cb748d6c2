// What a run keeps when it cannot drop something, and the errors that end
// it.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine_facts.h"
#include "fixture_database.h"
#include "run_program.h"
#include "server_messages.h"
#include "test_server.h"
#include "recreate/script_checks.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

using Names = std::vector<std::string>;

const char kFixture[] = "mdprune_safety.sql";
const Names kAllConstraints = {"FK_INVOICES_CUST", "FK_ORDERS_CUST", "PK_CUST"};
const char kIndexOfConstraint[] =
    "unsuccessful metadata update\r\nDROP INDEX PK_CUST failed\r\n"
    "action cancelled by trigger (1) to preserve data integrity\r\n"
    "Cannot delete index used by an Integrity Constraint";

// The index of a primary key cannot be dropped on its own: the foreign keys
// dropped for it are restored, and a later request may still drop them.
TEST(Safety, ARefusedDropKeepsWhatWasDroppedForIt) {
  std::string db = ibtest::FixtureCopy(kFixture);
  Outcome run = RunOn(db, {"-i", "pk_cust"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Lines({"dropping metadata: ", "PK_CUST (i)", "   FK_INVOICES_CUST (c)",
                            "   FK_ORDERS_CUST (c)", kIndexOfConstraint,
                            "PK_CUST (i) not dropped: the 2 objects dropped for it are "
                            "restored"}));
  EXPECT_EQ(Catalog(db, kConstraints), kAllConstraints);

  db = ibtest::FixtureCopy(kFixture);
  run = RunOn(db, {"-silent", "-i", "pk_cust", "-c", "fk_orders_cust"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Lines({kIndexOfConstraint,
                            "PK_CUST (i) not dropped: the 2 objects dropped for it are "
                            "restored"}));
  EXPECT_EQ(Catalog(db, kConstraints), (Names{"FK_INVOICES_CUST", "PK_CUST"}));

  // With -ce each object is committed as it is dropped: nothing can be
  // restored.
  db = ibtest::FixtureCopy(kFixture);
  run = RunOn(db, {"-ce", "-i", "pk_cust"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Lines({"dropping metadata: ", "PK_CUST (i)", "   FK_INVOICES_CUST (c)",
                            "   FK_ORDERS_CUST (c)", kIndexOfConstraint}));
  EXPECT_EQ(Catalog(db, kConstraints), Names{"PK_CUST"});
}

// Objects of one request that were dropped before the refused one stay
// dropped: here the views of "*", one of which the user may not drop.
TEST(Safety, WhatTheRequestDroppedBeforeARefusedObjectStaysDropped) {
  ibtest::TestServer& server = ibtest::TestServer::Instance();
  std::string db = server.Dsn(server.NewDatabase("harness.sql"));
  ibtest::Isql(db,
               "create or alter user clerk2 password 'clerk-pw';\n"
               "create table t (id integer);\n"
               "create view v_sys as select id from t;\n"
               "grant select on t to clerk2;\n"
               "grant select on v_sys to clerk2;\n"
               "grant create view to clerk2;\n"
               "grant create procedure to clerk2;\n"
               "commit;\n",
               1, server.User(), server.Password());
  ibtest::Isql(db,
               "create view v_own as select id from t;\n"
               "set term ^;\n"
               "create procedure p_on_own returns (n integer) as\n"
               "begin select count(*) from v_own into :n; suspend; end^\n"
               "create procedure p_on_sys returns (n integer) as\n"
               "begin select count(*) from v_sys into :n; suspend; end^\n"
               "set term ;^\n"
               "commit;\n",
               1, "clerk2", "clerk-pw");
  Outcome run = RunOn(db, {"-user", "clerk2", "-password", "clerk-pw", "-v", "*"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out, Lines({"dropping metadata: ", "* (v)", "   V_OWN (v)",
                            "      P_ON_OWN (p)", "   V_SYS (v)", "      P_ON_SYS (p)",
                            "unsuccessful metadata update\r\nDROP VIEW V_SYS failed\r\n"
                            "no permission for DROP access to VIEW V_SYS" +
                                ibtest::EffectiveUserLine("CLERK2"),
                            "V_SYS (v) not dropped: the 1 object dropped for it is restored"}));
  EXPECT_EQ(Catalog(db, kViews, 0, server.User(), server.Password()), Names{"V_SYS"});
  EXPECT_EQ(Catalog(db, kProcedures, 0, server.User(), server.Password()),
            (Names{"HARNESS_COUNT", "P_ON_SYS"}));
}

// With -ce the members of a cycle are committed together: each one alone
// would still be called by the other.
TEST(Safety, CommitEachCommitsTheMembersOfACycleTogether) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-p", "ping"}, {"-p", "calls_ping", "pong"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    std::string db = ibtest::FixtureCopy(kFixture);
    std::vector<std::string> with_ce = args;
    with_ce.insert(with_ce.begin(), "-ce");
    Outcome run = RunOn(db, with_ce);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(run.out.find("cannot"), std::string::npos) << run.out;
    EXPECT_EQ(Catalog(db, kProcedures), Names{});
  }
}

// Two procedures that call each other, the first also called by a third
// one (reached first: its name comes first) and used by a domain's CHECK,
// which keeps it.
const char kKeptCycle[] =
    "set term ^;\n"
    "create procedure a_proc returns (n integer) as begin n = 1; suspend; end^\n"
    "create procedure a_caller returns (n integer) as\n"
    "begin select n from a_proc into n; suspend; end^\n"
    "create procedure b_proc returns (n integer) as\n"
    "begin select n from a_proc into n; suspend; end^\n"
    "alter procedure a_proc returns (n integer) as\n"
    "begin if (1 = 0) then select n from b_proc into n; n = 1; suspend; end^\n"
    "set term ;^\n"
    "create domain small_n integer check (value <= (select n from a_proc));\n"
    "create view other_v as select 1 as x from rdb$database;\n"
    "commit;\n";

// With -ce a cycle's drops wait for the commit of its first member; when
// that member stays, they are undone, as without -ce, rather than
// committed while it still calls them (which the server refuses). What
// was committed before the cycle was reached stays, as always with -ce.
TEST(Safety, CommitEachUndoesTheCycleOfAMemberThatStays) {
  const std::string kept =
      "A_PROC (p) not dropped: SMALL_N (ERROR) depends on it; the 1 object dropped for "
      "it is restored";
  for (bool commit_each : {false, true}) {
    SCOPED_TRACE(commit_each ? "-ce" : "one transaction");
    const std::string db = ibtest::DatabaseFromSql(kKeptCycle);
    const std::string script = db + ".recreate.sql";
    std::vector<std::string> args = {"-recreate", script, "-p", "a_proc", "-v", "other_v"};
    if (commit_each) args.insert(args.begin(), "-ce");
    Outcome run = RunOn(db, args);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    // Without -ce A_CALLER goes back too.
    EXPECT_EQ(run.out, Lines({"dropping metadata: ", "A_PROC (p)", "   A_CALLER (p)",
                              "   B_PROC (p)", "   SMALL_N (ERROR)",
                              commit_each ? kept
                                          : "A_PROC (p) not dropped: SMALL_N (ERROR) depends "
                                            "on it; the 2 objects dropped for it are restored",
                              "OTHER_V (v)"}));
    EXPECT_EQ(Catalog(db, kProcedures),
              commit_each ? (Names{"A_PROC", "B_PROC"}) : (Names{"A_CALLER", "A_PROC", "B_PROC"}));
    EXPECT_EQ(Catalog(db, kViews), Names{});
    const std::string text = ReadFile(script);
    EXPECT_EQ(text.find("B_PROC"), std::string::npos) << text;
    EXPECT_EQ(text.find("CREATE PROCEDURE A_CALLER") != std::string::npos, commit_each)
        << text;
    EXPECT_NE(text.find("CREATE VIEW OTHER_V"), std::string::npos) << text;
  }
}

// The trigger of a view goes with the view, dropped by the server: it is
// never reported, whether the scans of its table are kept or read again.
TEST(Safety, WhatTheServerDroppedByItselfIsNeverReported) {
  const std::vector<std::string> args = {"-i", "idx_x1", "-v", "vy", "-i", "idx_x2"};
  for (int mode = 0; mode < 3; ++mode) {
    SCOPED_TRACE(mode);
    std::string db = ibtest::FixtureCopy(kFixture);
    RunSettings settings = ReadCommandLine(args);
    settings.database_name = db;
    settings.password_file = ibtest::TempPath("no-password-file");
    settings.live_catalog_reads = mode == 1;
    settings.commit_each = mode == 2;
    std::ostringstream out;
    EXPECT_EQ(mdprune::Run(settings, out), 0);
    EXPECT_EQ(out.str(),
              Lines({"dropping metadata: ", "IDX_X1 (i)", "VY (v)", "IDX_X2 (i)"}));
    EXPECT_EQ(Catalog(db, kTriggers), Names{});
    EXPECT_EQ(Catalog(db, kIndices), (Names{"FK_INVOICES_CUST", "FK_ORDERS_CUST", "PK_CUST"}));
  }
}

const char kKept[] = "mdprune_kept.sql";
const char kViewCheckTriggers[] =
    "select count(*) from rdb$triggers where rdb$system_flag = 5";

// A domain's CHECK is no table constraint: it is shown under the domain's
// name as "(ERROR)", gets no statement, and keeps the function it calls;
// the table's CHECK constraint of the domain's name stays and still holds.
TEST(Safety, ADomainsCheckKeepsTheFunctionItCalls) {
  for (bool commit_each : {false, true}) {
    SCOPED_TRACE(commit_each ? "-ce" : "one transaction");
    std::string db = ibtest::FixtureCopy(kKept);
    std::vector<std::string> args = {"-f", "f_chk", "-x", "e_other"};
    if (commit_each) args.insert(args.begin(), "-ce");
    Outcome run = RunOn(db, args);
    EXPECT_EQ(run.exit_code, 0);
    // With -ce the procedure is committed as soon as it is dropped.
    EXPECT_EQ(run.out,
              Lines({"dropping metadata: ", "F_CHK (f)", "   CALLS_F_CHK (p)",
                     "   POSITIVE_QTY (ERROR)",
                     commit_each ? "F_CHK (f) not dropped: POSITIVE_QTY (ERROR) depends on it"
                                 : "F_CHK (f) not dropped: POSITIVE_QTY (ERROR) depends on "
                                   "it; the 1 object dropped for it is restored",
                     "E_OTHER (x)"}));
    EXPECT_EQ(Catalog(db, kFunctions), (Names{"F_CHK", "F_V"}));
    EXPECT_EQ(Catalog(db, kProcedures),
              commit_each ? (Names{"BASE_COUNT", "P_VCHK"})
                          : (Names{"BASE_COUNT", "CALLS_F_CHK", "P_VCHK"}));
    EXPECT_EQ(Catalog(db, kExceptions), Names{});
    EXPECT_EQ(Catalog(db, "select rdb$constraint_name from rdb$relation_constraints "
                          "where rdb$relation_name = 'PRICES'"),
              Names{"POSITIVE_QTY"});
    EXPECT_THROW(ibtest::Isql(db, "insert into prices values (2, -1);\ncommit;\n"),
                 std::runtime_error);
  }
}

// A dependent that stays keeps what it depends on, and so on upward, also
// when it was handled before; the rest of the run is committed. The
// triggers of a view WITH CHECK OPTION go with their view.
TEST(Safety, ADependentThatStaysKeepsWhatItDependsOn) {
  const char kBaseKept[] =
      "V_BASE (v) not dropped: F_V (f) depends on it; the 1 object dropped for it is "
      "restored";
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> tree;
    Names procedures_left;
  };
  const std::vector<Case> cases = {
      {{"-x", "e_other", "-v", "v_base", "-v", "v_chk"},
       {"E_OTHER (x)", "V_BASE (v)", "   BASE_COUNT (p)", "   F_V (f)", "      D_V (ERROR)",
        "F_V (f) not dropped: D_V (ERROR) depends on it", kBaseKept, "V_CHK (v)",
        "   P_VCHK (p)"},
       {"BASE_COUNT", "CALLS_F_CHK"}},
      {{"-ce", "-x", "e_other", "-v", "v_base", "-v", "v_chk"},
       {"E_OTHER (x)", "V_BASE (v)", "   BASE_COUNT (p)", "   F_V (f)", "      D_V (ERROR)",
        "F_V (f) not dropped: D_V (ERROR) depends on it",
        "V_BASE (v) not dropped: F_V (f) depends on it", "V_CHK (v)", "   P_VCHK (p)"},
       {"CALLS_F_CHK"}},
      // Kept by a request before: it stays.
      {{"-f", "f_v", "-v", "v_base", "-x", "e_other", "-v", "v_chk"},
       {"F_V (f)", "   D_V (ERROR)", "F_V (f) not dropped: D_V (ERROR) depends on it",
        "V_BASE (v)", "   BASE_COUNT (p)", kBaseKept, "E_OTHER (x)", "V_CHK (v)",
        "   P_VCHK (p)"},
       {"BASE_COUNT", "CALLS_F_CHK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::string db = ibtest::FixtureCopy(kKept);
    Outcome run = RunOn(db, c.args);
    std::string tree = Lines({"dropping metadata: "});
    for (const std::string& line : c.tree) tree += line + "\r\n";
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, tree);
    EXPECT_EQ(Catalog(db, kViews), Names{"V_BASE"});
    EXPECT_EQ(Catalog(db, kProcedures), c.procedures_left);
    EXPECT_EQ(Catalog(db, kFunctions), (Names{"F_CHK", "F_V"}));
    EXPECT_EQ(Catalog(db, kExceptions), Names{});
    EXPECT_EQ(Catalog(db, kViewCheckTriggers), Names{"0"});
  }
}

// A database that cannot be written ends the run at the first refusal that
// says so, instead of one message per object.
TEST(Safety, ReadOnlyDatabaseEndsTheRun) {
  std::string db = ibtest::FixtureCopy(kFixture);
  ibtest::ProgramResult gfix = ibtest::RunProgram("gfix", {"-mode", "read_only", db});
  ASSERT_EQ(gfix.exit_code, 0) << gfix.out << gfix.err;
  Outcome run = RunOn(db, {"-p", "ping", "-x", "nope", "-v", "vy"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, Lines({"dropping metadata: ", "PING (p)", "   CALLS_PING (p)",
                            "Dynamic SQL Error\r\nattempted update on read-only database"}));
  EXPECT_EQ(Catalog(db, kProcedures), (Names{"CALLS_PING", "PING", "PONG"}));
}

// A device that refuses to write ends the run at its first error, instead
// of one message per object: the process may not write past the middle of
// the database file, and a small page cache makes the engine write while
// the drops run.
TEST(Safety, FullDeviceEndsTheRunAtItsFirstError) {
  std::string sql = "create table t (id integer);\nset term ^;\n";
  std::vector<std::string> args = {"-database", "", "-silent", "-p"};
  for (int i = 1; i <= 400; ++i) {
    const std::string name = "P" + std::to_string(i);
    sql += "create procedure " + name +
           " returns (n integer) as begin select count(*) from t into :n; suspend; end^\n";
    args.push_back(name);
  }
  sql += "set term ;^\n";
  std::string db = ibtest::DatabaseFromSql(sql);
  args[1] = db;
  ibtest::ProgramResult gfix = ibtest::RunProgram("gfix", {"-buffers", "50", db});
  ASSERT_EQ(gfix.exit_code, 0) << gfix.out << gfix.err;
  struct stat info;
  ASSERT_EQ(::stat(db.c_str(), &info), 0);
  std::vector<std::string> shell = {
      "-c", "trap '' XFSZ; ulimit -f " + std::to_string(info.st_size * 3 / 4 / 1024) +
                "; exec \"$0\" \"$@\"",
      MDPRUNE_BINARY};
  shell.insert(shell.end(), args.begin(), args.end());
  ibtest::ProgramResult run = ibtest::RunProgram("bash", shell);
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.err, "");
  // Firebird 4 and later grow the file with fallocate before writing to it,
  // and report that call's failure instead of the write's.
  const std::string io_error =
      ibtest::EngineMajorVersion() >= 4
          ? "operating system directive fallocate failed"
          : "I/O error during \"write\" operation for file \"" + db + "\"";
  const std::size_t first = run.out.find(io_error);
  ASSERT_NE(first, std::string::npos) << run.out;
  EXPECT_EQ(run.out.find(io_error, first + 1), std::string::npos) << run.out;
  EXPECT_EQ(run.out.substr(run.out.size() - 16), "File too large\r\n") << run.out;
  EXPECT_EQ(Catalog(db, "select count(*) from rdb$procedures "
                        "where coalesce(rdb$system_flag, 0) = 0"),
            Names{"400"});
}

}  // namespace
}  // namespace mdprune
