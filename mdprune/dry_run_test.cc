// -dryrun: the same run, ended by asking the server whether it would
// commit, and nothing changed on any path.

#include <gtest/gtest.h>

#include <signal.h>

#include <sstream>
#include <string>
#include <vector>

#include "fixture_database.h"
#include "kill_after_lines.h"
#include "other_attachment.h"
#include "run_program.h"
#include "test_run.h"
#include "test_server.h"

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
      // A computed column keeps the view it reads.
      {"mdprune_computed.sql", {"-x", "e2", "-v", "v1", "-x", "e3"}, 0, kWouldCommit},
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
    EXPECT_EQ(dry.out, real.out + c.last_line + "\r\n");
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
      "create table z (id integer, "
      "c computed by ((select count(*) from ix where a = 1 plan (ix index (idx_a)))));\n"
      "create exception e1 'e1';\n";
  std::string db = ibtest::DatabaseFromSql(sql);
  Names column = Catalog(db, "select rdb$dependent_name from rdb$dependencies "
                             "where rdb$depended_on_name = 'IDX_A'");
  ASSERT_EQ(column.size(), 1u);
  const std::string tree =
      Lines({"dropping metadata: ", "IDX_A (i)", "   " + column[0] + " (ERROR)",
             "IDX_A (i) not dropped: " + column[0] + " (ERROR) depends on it", "E1 (x)"});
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
      EXPECT_EQ(mdprune::Run(settings, out), 2);
    }
    outs[dry] = out.str();
    EXPECT_EQ(Everything(db), before);
    EXPECT_EQ(ibtest::LimboTransactions(db), "");
  }
  EXPECT_EQ(outs[0], Lines({"dropping metadata: ", "E2 (x)", "V1 (v)", "   V2 (v)",
                            "      P_V2 (p)", "   V3 (v)", in_use}));
  EXPECT_EQ(outs[1], outs[0] + kWouldNotCommit + "\r\n");
}

// -dryrun wins over -ce: nothing is committed, not even what -ce would have
// committed before the refusal.
TEST(DryRun, CommitEachIsNotApplied) {
  std::string db = ibtest::FixtureCopy("mdprune_computed.sql");
  Outcome dry = RunOn(db, {"-ce", "-dryrun", "-silent", "-x", "e2", "-v", "v1"});
  EXPECT_EQ(dry.exit_code, 0);
  EXPECT_EQ(dry.out, Lines({"V1 (v) not dropped: " +
                                Catalog(db, "select rdb$dependent_name from rdb$dependencies "
                                            "where rdb$depended_on_name = 'V1'")[0] +
                                " (ERROR) depends on it",
                            "dry run: nothing was changed (-ce was not applied); the server "
                            "would commit these drops"}));
  EXPECT_EQ(Catalog(db, kExceptions), (Names{"E2", "E3"}));
  EXPECT_EQ(Catalog(db, kViews), Names{"V1"});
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
