// -dryrun: the same run, ended by asking the server whether it would
// commit, and nothing changed on any path.

#include <gtest/gtest.h>

#include <signal.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine_facts.h"
#include "fixture_database.h"
#include "kill_after_lines.h"
#include "run_program.h"
#include "test_server.h"
#include "dry_run/other_attachment.h"
#include "run/run.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

using Names = std::vector<std::string>;

const char kWouldCommit[] = "dry run: nothing was changed; the server would commit these drops";
const char kWouldNotCommit[] =
    "dry run: nothing was changed; the server would not commit these drops";
const char kIndicesChecked[] = " (the drops of indices checked against the dependency catalog)";

// Everything a run can drop, to compare before and after.
std::vector<Names> Everything(const std::string& db, const std::string& user = "",
                              const std::string& password = "") {
  std::vector<Names> all;
  for (const char* query : {kViews, kProcedures, kTriggers, kExceptions, kFunctions,
                            kConstraints, kIndices}) {
    all.push_back(Catalog(db, query, 0, user, password));
  }
  return all;
}

// What an index still does: the plan that uses it, and the uniqueness and
// references that its constraint enforces.
std::string IndexWork(const std::string& db) {
  return ibtest::Isql(db,
                      "set plan on;\n"
                      "select count(*) from ix where a = 1 plan (ix index (idx_a));\n");
}

struct Case {
  std::string fixture;
  std::vector<std::string> args;
  int exit_code;
  std::string last_line;
  // The format budget of a table whose computed column the run drops,
  // which the dry run prints before its answer.
  std::string budget = "";
};

TEST(DryRun, ShowsTheRealRunsTreeAndChangesNothing) {
  const std::vector<Case> cases = {
      {"mdprune.sql", {"-v", "v1", "-p", "ping"}, 0, kWouldCommit},
      {"mdprune.sql", {"-v", "nope", "lonely"}, 0, kWouldCommit},
      {"mdprune_constraints.sql",
       {"-i", "idx_a", "-c", "pk_t", "-v", "*"},
       0,
       std::string(kWouldCommit) + kIndicesChecked},
      {"mdprune_constraints.sql", {"-c", "*", "-i", "*"}, 0,
       std::string(kWouldCommit) + kIndicesChecked},
      // A table's computed column goes before the view it reads.
      {"mdprune_computed.sql", {"-x", "e2", "-v", "v1", "-x", "e3"}, 0, kWouldCommit,
       "W: 1 of 255 formats used; this run uses 1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture + " " + ::testing::PrintToString(c.args));
    std::string real_db = ibtest::FixtureCopy(c.fixture);
    Outcome real = RunOn(real_db, c.args);

    std::string db = ibtest::FixtureCopy(c.fixture);
    const std::vector<Names> before = Everything(db);
    std::vector<std::string> args = c.args;
    args.push_back("-dryrun");
    Outcome dry = RunOn(db, args);
    EXPECT_EQ(dry.exit_code, c.exit_code);
    // The real run's tree and messages (a refused commit's message
    // included), then the answer.
    EXPECT_EQ(real.exit_code, c.exit_code);
    EXPECT_EQ(dry.out, real.out + c.budget + c.last_line + "\r\n");
    EXPECT_EQ(Everything(db), before);
    EXPECT_EQ(ibtest::LimboTransactions(db), "");
  }
}

// Firebird 3 frees an index's pages when it prepares the index's drop: a
// dry run must leave every index whole, its plan and its constraint
// working.
TEST(DryRun, IndicesStayWhole) {
  std::string db = ibtest::FixtureCopy("mdprune_constraints.sql");
  const std::string before = IndexWork(db);
  ASSERT_NE(before.find("PLAN (IX INDEX (IDX_A))"), std::string::npos) << before;
  Outcome dry = RunOn(db, {"-silent", "-dryrun", "-c", "*", "-i", "*"});
  EXPECT_EQ(dry.exit_code, 0);
  EXPECT_EQ(dry.out, std::string(kWouldCommit) + kIndicesChecked + "\r\n");
  EXPECT_EQ(IndexWork(db), before);
  // The primary key still refuses a second row of its key, and the foreign
  // key a row without its parent.
  EXPECT_THROW(ibtest::Isql(db, "insert into pk_t values (1, 11);"), std::runtime_error);
  EXPECT_THROW(ibtest::Isql(db, "insert into fk_a values (2, 99);"), std::runtime_error);
}

// An index that something mdprune cannot drop still uses stays, in the dry
// run as in the real one, and the server would commit the rest.
TEST(DryRun, AnIndexStillUsedStays) {
  const std::string sql =
      "create table ix (a integer);\n"
      "create index idx_a on ix (a);\n"
      "create domain d_ix as integer "
      "check (value > (select count(*) from ix where a = 1 plan (ix index (idx_a))));\n"
      "create exception e1 'e1';\n";
  std::string db = ibtest::DatabaseFromSql(sql);
  const std::string tree =
      Lines({"dropping metadata: ", "IDX_A (i)", "   D_IX (ERROR)",
             "IDX_A (i) not dropped: D_IX (ERROR) depends on it", "E1 (x)"});
  std::string real_db = ibtest::DatabaseFromSql(sql);
  Outcome real = RunOn(real_db, {"-i", "idx_a", "-x", "e1"});
  EXPECT_EQ(real.exit_code, 0);
  EXPECT_EQ(real.out, tree);
  EXPECT_EQ(Catalog(real_db, kIndices), Names{"IDX_A"});
  EXPECT_EQ(Catalog(real_db, kExceptions), Names{});
  Outcome dry = RunOn(db, {"-dryrun", "-i", "idx_a", "-x", "e1"});
  EXPECT_EQ(dry.exit_code, 0);
  EXPECT_EQ(dry.out, tree + kWouldCommit + "\r\n");
  EXPECT_EQ(Catalog(db, kIndices), Names{"IDX_A"});
  EXPECT_EQ(Catalog(db, kExceptions), Names{"E1"});
  EXPECT_EQ(ibtest::LimboTransactions(db), "");
}

// Another attachment runs a procedure that reads a view of the tree: the
// server refuses the commit, and the dry run tells so with the same
// message.
TEST(DryRun, ARefusalAtTheCommitIsTold) {
  const std::string in_use =
      "lock time-out on wait transaction\r\nunsuccessful metadata update\r\n"
      "object VIEW \"V2\" is in use";
  std::string outs[2];
  std::string holders[2];
  // Where the engine tells (Firebird 5), the statement that has the
  // procedure compiled, under the attachment's line.
  std::string statements[2];
  const bool compiled = ibtest::EngineMajorVersion() >= 5;
  for (bool dry : {false, true}) {
    SCOPED_TRACE(dry ? "-dryrun" : "real");
    std::string db = ibtest::FixtureCopy("mdprune.sql");
    const std::vector<Names> before = Everything(db);
    std::vector<std::string> args = {"-database", db, "-x", "e2", "-v", "v1"};
    if (dry) args.push_back("-dryrun");
    RunSettings settings = ReadCommandLine(args);
    settings.password_file = ibtest::TempPath("no-password-file");
    settings.lock_timeout_seconds = 1;
    std::ostringstream out;
    {
      OtherAttachment user(db, "", "", "select n from p_v2");
      long long pid = 0;
      holders[dry] = user.HolderLine(&pid);
      if (compiled) {
        statements[dry] = "\r\n  statement " + user.CompiledStatementId() +
                          " has P_V2 compiled: select n from p_v2";
      }
      EXPECT_EQ(mdprune::Run(settings, out), 2);
    }
    outs[dry] = out.str();
    EXPECT_EQ(Everything(db), before);
    EXPECT_EQ(ibtest::LimboTransactions(db), "");
  }
  // The real run names the holder after the server's refusal; the dry run
  // names the other attachments before it asks the server.
  const std::string tree = Lines({"dropping metadata: ", "E2 (x)", "V1 (v)", "   V2 (v)",
                                  "      P_V2 (p)", "   V3 (v)"});
  EXPECT_EQ(outs[0], tree + Lines({in_use, "the other attachments, one of which may hold it:",
                                   holders[0] + statements[0]}));
  EXPECT_EQ(outs[1],
            tree + Lines({"other attachments, which may hold what the run drops:",
                          holders[1] + statements[1], in_use, kWouldNotCommit}));
}

// Where the engine lists compiled statements (Firebird 5), each other
// attachment's line is followed by its statements that have one of the
// run's objects compiled (here the view that one attachment selects from),
// and the dry run lists only the attachments that have one (the other,
// which reads only the catalog, is counted as left out). Older engines list
// every attachment and nothing more.
TEST(DryRun, TheStatementsThatHaveAnObjectCompiledAreNamedWhereTheEngineTells) {
  const std::string in_use =
      "lock conflict on no wait transaction\r\nunsuccessful metadata update\r\n"
      "object VIEW \"V2\" is in use";
  const bool compiled = ibtest::EngineMajorVersion() >= 5;
  for (bool dry : {true, false}) {
    SCOPED_TRACE(dry ? "-dryrun" : "real");
    const std::string db = ibtest::FixtureCopy("mdprune.sql");
    const std::vector<Names> before = Everything(db);
    std::vector<std::string> args = {"-database", db, "-v", "v2", "-wait", "0"};
    if (dry) args.push_back("-dryrun");
    RunSettings settings = ReadCommandLine(args);
    settings.password_file = ibtest::TempPath("no-password-file");
    std::ostringstream out;
    std::string viewer_line;
    std::string reader_line;
    std::string statement;
    int exit_code;
    {
      OtherAttachment viewer(db, "", "", "select id from v2");
      OtherAttachment reader(db, "", "", "select 1 from rdb$database");
      long long pid = 0;
      viewer_line = viewer.HolderLine(&pid);
      reader_line = reader.HolderLine(&pid);
      if (compiled) statement = viewer.CompiledStatementId();
      exit_code = mdprune::Run(settings, out);
    }
    EXPECT_EQ(exit_code, 2);
    EXPECT_EQ(Everything(db), before);
    Names expected = {"dropping metadata: ", "V2 (v)", "   P_V2 (p)"};
    const std::string statement_line = "  statement " + statement +
                                       " has V2 compiled: select id from v2";
    if (dry) {
      expected.push_back("other attachments, which may hold what the run drops:");
      expected.push_back(viewer_line);
      if (compiled) {
        expected.push_back(statement_line);
        expected.push_back(
            "1 other attachment left out: it has none of the run's objects compiled");
      } else {
        expected.push_back(reader_line);
      }
      expected.push_back(in_use);
      expected.push_back(kWouldNotCommit);
    } else {
      expected.push_back(in_use);
      expected.push_back("the other attachments, one of which may hold it:");
      expected.push_back(viewer_line);
      if (compiled) expected.push_back(statement_line);
      expected.push_back(reader_line);
    }
    std::string text;
    for (const std::string& line : expected) text += line + "\r\n";
    EXPECT_EQ(out.str(), text);
  }
}

// Functions that expression indices name: directly, through a function
// that calls a procedure, and as a package's function.
const char kIndexedFunctions[] =
    "create table t (id integer, name varchar(20));\n"
    "insert into t values (1, 'one');\n"
    "set term ^;\n"
    "create procedure p_len (s varchar(20)) returns (n integer) as "
    "begin n = char_length(s); suspend; end^\n"
    "create function f_up (s varchar(20)) returns varchar(20) as "
    "begin return upper(s); end^\n"
    "create function f_len (s varchar(20)) returns integer as declare n integer; "
    "begin select n from p_len(:s) into :n; return n; end^\n"
    "create function f_plain (s varchar(20)) returns integer as begin return 1; end^\n"
    "create package pk as begin function pf (s varchar(20)) returns varchar(20); end^\n"
    "create package body pk as begin function pf (s varchar(20)) returns varchar(20) as "
    "begin return lower(s); end end^\n"
    "set term ;^\n"
    "commit;\n"
    "create index ix_up on t computed by (f_up(name));\n"
    "create index ix_len on t computed by (f_len(name));\n"
    "create index ix_pk on t computed by (pk.pf(name));\n"
    "commit;\n";

// An expression index holds what it names, and the real run drops the index
// together with it: the dry run must give the real run's verdict and tree,
// also where a computed column, which the run cannot drop, keeps the
// function and with it the index.
TEST(DryRun, GivesTheRealRunsVerdictWhenAnExpressionIndexNamesWhatIsDropped) {
  struct Verdict {
    std::string more_sql;
    std::vector<std::string> args;
    // The tree line of the table's computed column that goes first, if
    // one uses what is dropped.
    std::string column;
  };
  const std::string computed_up =
      "alter table t add up_name computed by (f_up(name));\ncommit;\n";
  const std::string computed_len =
      "alter table t add name_len computed by (f_len(name));\ncommit;\n";
  const std::string computed_pk =
      "alter table t add low_name computed by (pk.pf(name));\ncommit;\n";
  for (const Verdict& c : std::vector<Verdict>{
           {"", {"-f", "f_up"}, ""},
           {"", {"-p", "p_len"}, ""},
           {"", {"-k", "pk"}, ""},
           {"", {"-f", "f_plain", "-f", "f_len"}, ""},
           {computed_up, {"-f", "f_up"}, "T.UP_NAME (cc)"},
           {computed_len, {"-p", "p_len"}, "T.NAME_LEN (cc)"},
           {computed_pk, {"-k", "pk"}, "T.LOW_NAME (cc)"},
       }) {
    SCOPED_TRACE(c.more_sql + ::testing::PrintToString(c.args));
    const std::string sql = kIndexedFunctions + c.more_sql;
    Outcome real = RunOn(ibtest::DatabaseFromSql(sql), c.args);
    EXPECT_EQ(real.exit_code, 0) << real.out;
    EXPECT_EQ(real.out.find(" not dropped: "), std::string::npos) << real.out;
    if (!c.column.empty()) {
      EXPECT_NE(real.out.find("   " + c.column + "\r\n"), std::string::npos) << real.out;
    }

    std::string db = ibtest::DatabaseFromSql(sql);
    const std::vector<Names> before = Everything(db);
    std::vector<std::string> args = c.args;
    args.push_back("-dryrun");
    Outcome dry = RunOn(db, args);
    EXPECT_EQ(dry.exit_code, 0) << dry.out;
    // A computed column dropped: its table's format budget before the answer.
    const std::string budget =
        c.column.empty() ? "" : "T: 2 of 255 formats used; this run uses 1\r\n";
    EXPECT_EQ(dry.out, real.out + budget + kWouldCommit + kIndicesChecked + "\r\n");
    EXPECT_EQ(Everything(db), before);
    EXPECT_EQ(Catalog(db, "select count(*) from t where f_up(name) = 'ONE' "
                          "and f_len(name) = 3 and pk.pf(name) = 'one'"),
              Names{"1"});
    EXPECT_EQ(ibtest::LimboTransactions(db), "");
  }
}

// -dryrun wins over -ce: nothing is committed, not even what -ce would have
// committed before the refusal.
TEST(DryRun, CommitEachIsNotApplied) {
  std::string db = ibtest::FixtureCopy("mdprune_computed.sql");
  Outcome dry = RunOn(db, {"-ce", "-dryrun", "-silent", "-x", "e2", "-v", "v1"});
  EXPECT_EQ(dry.exit_code, 0);
  EXPECT_EQ(dry.out, Lines({"W: 1 of 255 formats used; this run uses 1",
                            "dry run: nothing was changed (-ce was not applied); the server "
                            "would commit these drops"}));
  EXPECT_EQ(Catalog(db, kExceptions), (Names{"E2", "E3"}));
  EXPECT_EQ(Catalog(db, kViews), Names{"V1"});
  EXPECT_EQ(Catalog(db, "select count(*) from rdb$relation_fields "
                        "where rdb$relation_name = 'W' and rdb$field_name = 'C'"),
            Names{"1"});
}

// Through a server: the same answers, and nothing left in limbo after a
// normal run, one that keeps a view, a failed one (the server killed) and one
// ended by a signal.
TEST(DryRun, NothingIsLeftInLimboThroughTheServer) {
  ibtest::TestServer& server = ibtest::TestServer::Instance();
  const std::vector<std::string> login = {"-user", server.User(), "-password",
                                          server.Password()};
  struct Served {
    std::string fixture;
    std::vector<std::string> args;
    int exit_code;
  };
  for (const Served& c : std::vector<Served>{
           {"mdprune.sql", {"-v", "v1", "-x", "*"}, 0},
           {"mdprune_computed.sql", {"-v", "v1"}, 0},
           {"mdprune_constraints.sql", {"-c", "*", "-i", "*"}, 0}}) {
    SCOPED_TRACE(c.fixture);
    std::string db = server.Dsn(server.NewDatabase(c.fixture));
    const std::vector<Names> before = Everything(db, server.User(), server.Password());
    std::vector<std::string> args = {"-dryrun", "-database", db};
    args.insert(args.end(), login.begin(), login.end());
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome dry = RunMdprune(args);
    EXPECT_EQ(dry.exit_code, c.exit_code) << dry.out;
    EXPECT_EQ(Everything(db, server.User(), server.Password()), before);
    EXPECT_EQ(ibtest::LimboTransactions(db, server.User(), server.Password()), "");
  }
}

// A user who is neither the database's owner nor SYSDBA, dropping what he
// owns: after the rollback the server tells him too that nothing is left
// in limbo, and the answer is the server's.
TEST(DryRun, AnOrdinaryUserGetsTheServersAnswer) {
  ibtest::TestServer& server = ibtest::TestServer::Instance();
  const std::string db = server.Dsn(server.NewDatabase("mdprune.sql"));
  ibtest::Isql(db, "create or alter user clerk password 'clerk-pw'; commit;\n"
                   "grant create view to user clerk; commit;",
               1, server.User(), server.Password());
  ibtest::Isql(db, "create view clerk_v as select 1 as one from rdb$database; commit;", 1,
               "clerk", "clerk-pw");
  Outcome dry = RunOn(db, {"-user", "clerk", "-password", "clerk-pw", "-dryrun", "-v",
                           "clerk_v"});
  EXPECT_EQ(dry.exit_code, 0);
  EXPECT_EQ(dry.out, Lines({"dropping metadata: ", "CLERK_V (v)", kWouldCommit}));
  EXPECT_EQ(Catalog(db, kViews, 0, server.User(), server.Password()),
            (Names{"CLERK_V", "LONELY", "V1", "V2", "V3"}));
}

// The number of the transaction that a dry run's last line names, with
// the gfix command for it; -1 when the line names none.
long long NamedTransaction(const std::string& out, const std::string& db) {
  const std::string marker = "roll it back with gfix -rollback ";
  const std::size_t at = out.rfind(marker);
  if (at == std::string::npos) return -1;
  const std::size_t end = out.find(' ', at + marker.size());
  const std::size_t from = at + marker.size();
  const long long number = std::stoll(out.substr(from, end - from));
  EXPECT_EQ(out.substr(end), " " + db + "\r\n");
  return number;
}

// The connection lost at the end of a dry run. Before the prepare: the
// last line says that the run ended before the server answered, not that
// the server would not commit. After it, whatever the client library
// reports for the rollback: the last line names the transaction and the
// gfix command, and gfix -list shows it in limbo until that command has
// run. The server is killed, or it shuts the run's connection down (asked
// by another attachment) and tells a new one what is in limbo.
TEST(DryRun, ALostConnectionAtThePrepareIsReportedWithWhatItLeavesBehind) {
  struct Lost {
    DryRunStage stage;
    bool server_killed;
    std::string last_line_begins;
  };
  for (const Lost& c : std::vector<Lost>{
           {DryRunStage::kBeforePrepare, true,
            "dry run: the run ended before the server answered; the server cannot be "
            "asked whether transaction "},
           {DryRunStage::kAfterPrepare, true,
            "dry run: the server cannot be asked whether transaction "},
           {DryRunStage::kAfterPrepare, false, "dry run: the prepared transaction "},
       }) {
    SCOPED_TRACE(c.last_line_begins);
    ibtest::TestServer& server = ibtest::TestServer::Instance();
    const std::string path = server.NewDatabase("mdprune.sql");
    const std::string db = server.Dsn(path);
    const std::string user = server.User();
    const std::string password = server.Password();
    RunSettings settings = ReadCommandLine(
        {"-dryrun", "-database", db, "-user", user, "-password", password, "-v", "v2"});
    settings.dry_run_hook = [&](DryRunStage at) {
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
    EXPECT_EQ(text.find("would not commit"), std::string::npos) << text;
    const std::size_t last = text.rfind("\r\n", text.size() - 3) + 2;
    EXPECT_EQ(text.substr(last, c.last_line_begins.size()), c.last_line_begins) << text;
    const long long number = NamedTransaction(text, db);
    ASSERT_GT(number, 0) << text;
    // Once the server is gone, gfix opens the file itself.
    const std::string target = c.server_killed ? path : db;
    const std::string login_user = c.server_killed ? "" : user;
    const std::string login_password = c.server_killed ? "" : password;
    const std::string limbo = ibtest::LimboTransactions(target, login_user, login_password);
    if (c.stage == DryRunStage::kBeforePrepare) {
      EXPECT_EQ(limbo, "");
    } else {
      EXPECT_EQ(limbo, "Transaction " + std::to_string(number) + " is in limbo.\n");
      std::vector<std::string> args = {"-rollback", std::to_string(number)};
      if (!c.server_killed) args.insert(args.end(), {"-user", user, "-password", password});
      args.push_back(target);
      // The file is the test server's, whatever engine the tests run on.
      ibtest::ProgramResult gfix =
          ibtest::RunProgram(MDPRUNE_GFIX, args, ibtest::ServerEngineEnvironment());
      EXPECT_EQ(gfix.exit_code, 0) << gfix.out << gfix.err;
    }
    EXPECT_EQ(ibtest::LimboTransactions(target, login_user, login_password), "");
    EXPECT_EQ(Catalog(target, kViews, 0, login_user, login_password),
              (Names{"LONELY", "V1", "V2", "V3"}));
    EXPECT_EQ(Catalog(target, kProcedures, 0, login_user, login_password),
              (Names{"PING", "PONG", "P_RAISE", "P_V2"}));
  }
}

// A signal ends a dry run at any point but between the prepare and the
// rollback; whenever it comes, nothing is changed and nothing is in limbo.
TEST(DryRun, NothingIsLeftInLimboWhenASignalEndsTheRun) {
  for (int signal : {SIGTERM, SIGINT}) {
    for (int lines : {1, 3, 6, 9}) {
      SCOPED_TRACE(std::to_string(signal) + " after " + std::to_string(lines));
      std::string db = ibtest::FixtureCopy("mdprune.sql");
      const std::vector<Names> before = Everything(db);
      ibtest::ProgramResult run = ibtest::RunKillingAfterLines(
          MDPRUNE_BINARY, {"-dryrun", "-database", db, "-v", "v1", "-x", "*"}, lines, 0,
          signal);
      // Either the signal ended it, or it had ended already.
      EXPECT_TRUE(run.exit_code == 128 + signal || run.exit_code == 0) << run.exit_code;
      EXPECT_EQ(Everything(db), before);
      EXPECT_EQ(ibtest::LimboTransactions(db), "");
    }
  }
}

}  // namespace
}  // namespace mdprune
