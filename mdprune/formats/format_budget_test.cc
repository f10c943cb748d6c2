// The format budget of whole runs: the dry run's line per table whose
// computed columns it drops, the stop of a run that would bring a table to
// its last format, and runs under the limit as before.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fixture_database.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

const char kFixture[] = "mdprune_formats.sql";

// The current format of each fixture table, and its computed columns.
const char kFormats[] =
    "select trim(rdb$relation_name) || ' ' || rdb$format from rdb$relations "
    "where rdb$relation_name in ('NEAR', 'FAR', 'LAST') order by 1";
const char kComputed[] =
    "select trim(rf.rdb$relation_name) || '.' || trim(rf.rdb$field_name) "
    "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
    "where f.rdb$computed_blr is not null "
    "and rf.rdb$relation_name in ('NEAR', 'FAR', 'LAST') "
    "order by 1";

const std::vector<std::string> kAllComputed = {"FAR.C", "LAST.C", "NEAR.C1", "NEAR.C2"};
const std::vector<std::string> kFixtureFormats = {"FAR 1", "LAST 253", "NEAR 252"};

bool Exists(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

std::string Stop(const std::string& table) {
  return table +
         " would reach its last format, after which the server refuses every change of "
         "the table: the run stops before its commit, and nothing was changed";
}
const std::string kWayOut =
    "a backup and restore of the database starts every table's count again";

TEST(FormatBudget, TheFixtureTableIsNearItsLastFormat) {
  const std::string db = ibtest::FixtureCopy(kFixture);
  EXPECT_EQ(Catalog(db, kFormats), kFixtureFormats);
}

// The dry run names each table whose computed columns it drops, with the
// formats the real run would use: one for the commit, one for each column
// committed on its own (-ce), one more for each column the script adds
// back, two for a change.
TEST(FormatBudget, TheDryRunSaysEachTablesBudget) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> budget;
  };
  const std::vector<Case> cases = {
      {{"-column", "near.a", "far.a"},
       {"NEAR: 252 of 255 formats used; this run uses 1",
        "FAR: 1 of 255 formats used; this run uses 1"}},
      {{"-ce", "-column", "near.a"}, {"NEAR: 252 of 255 formats used; this run uses 2"}},
      {{"-recreate", "", "-column", "far.a"}, {"FAR: 1 of 255 formats used; this run uses 2"}},
      {{"-apply", "", "-column", "far.a"}, {"FAR: 1 of 255 formats used; this run uses 2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::string db = ibtest::FixtureCopy(kFixture);
    std::vector<std::string> args = {"-dryrun"};
    for (const std::string& arg : c.args) args.push_back(arg);
    for (std::size_t i = 1; i < args.size(); ++i) {
      if (args[i] != "") continue;
      if (args[i - 1] == "-recreate") args[i] = db + ".recreate.sql";
      if (args[i - 1] == "-apply") {
        args[i] = db + ".change.sql";
        std::ofstream(args[i], std::ios::binary) << "alter table far add b integer;\n";
      }
    }
    const Outcome run = RunOn(db, args);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    for (const std::string& line : c.budget) {
      EXPECT_NE(run.out.find("\r\n" + line + "\r\n"), std::string::npos) << run.out;
    }
    EXPECT_EQ(Catalog(db, kComputed), kAllComputed);
    EXPECT_EQ(Catalog(db, kFormats), kFixtureFormats);
  }
}

// A run that would leave NEAR at its last format drops nothing, writes no
// script and says why; its dry run says the same.
TEST(FormatBudget, ARunThatWouldReachTheLastFormatChangesNothing) {
  for (const bool dry : {false, true}) {
    SCOPED_TRACE(dry ? "dry run" : "run");
    const std::string db = ibtest::FixtureCopy(kFixture);
    const std::string script = db + ".recreate.sql";
    std::vector<std::string> args = {"-recreate", script, "-column", "near.a", "far.a"};
    if (dry) args.insert(args.begin(), "-dryrun");
    const Outcome run = RunOn(db, args);
    EXPECT_EQ(run.exit_code, 2);
    const std::string near = "NEAR: 252 of 255 formats used; this run uses 3";
    const std::string tree = Lines({"dropping metadata: ", "NEAR.A (col)", "   NEAR.C1 (cc)",
                                    "   NEAR.C2 (cc)", "FAR.A (col)", "   FAR.C (cc)"});
    EXPECT_EQ(run.out,
              dry ? tree + Lines({near, "FAR: 1 of 255 formats used; this run uses 2", Stop("NEAR"),
                                  kWayOut,
                                  "dry run: nothing was changed; the run ended before the "
                                  "server was asked"})
                  : tree + Lines({near, Stop("NEAR"), kWayOut}));
    EXPECT_FALSE(Exists(script));
    EXPECT_EQ(Catalog(db, kComputed), kAllComputed);
    EXPECT_EQ(Catalog(db, kFormats), kFixtureFormats);
  }
}

// A change that would leave LAST at its last format is not made: the
// drops are rolled back before the change, and no script is written.
TEST(FormatBudget, AChangeThatWouldReachTheLastFormatIsNotMade) {
  const std::string db = ibtest::FixtureCopy(kFixture);
  const std::string change = db + ".change.sql";
  const std::string script = db + ".recreate.sql";
  std::ofstream(change, std::ios::binary) << "alter table last add b integer;\n";
  const Outcome run = RunOn(db, {"-apply", change, "-recreate", script, "-column", "last.a"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, Lines({"re-create script: " + script, "dropping metadata: ",
                            "LAST.A (col)", "   LAST.C (cc)",
                            "LAST: 253 of 255 formats used; this run uses 2", Stop("LAST"),
                            kWayOut,
                            "nothing was changed: the database is as it was before the run"}));
  EXPECT_FALSE(Exists(script));
  EXPECT_EQ(Catalog(db, kComputed), kAllComputed);
  EXPECT_EQ(Catalog(db, kFormats), kFixtureFormats);
  EXPECT_EQ(Catalog(db, "select rdb$field_name from rdb$relation_fields "
                        "where rdb$relation_name = 'LAST' and rdb$field_name = 'B'"),
            std::vector<std::string>{});
}

// Under the limit a run prints its tree as before and drops what it named,
// up to a table's format 254.
TEST(FormatBudget, ARunUnderTheLimitIsUnchanged) {
  const std::string db = ibtest::FixtureCopy(kFixture);
  const Outcome run = RunOn(db, {"-column", "near.a", "far.a", "last.a"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Lines({"dropping metadata: ", "NEAR.A (col)", "   NEAR.C1 (cc)",
                            "   NEAR.C2 (cc)", "FAR.A (col)", "   FAR.C (cc)",
                            "LAST.A (col)", "   LAST.C (cc)"}));
  EXPECT_EQ(Catalog(db, kComputed), std::vector<std::string>{});
  EXPECT_EQ(Catalog(db, kFormats), (std::vector<std::string>{"FAR 2", "LAST 254", "NEAR 253"}));
}

// With -ce each drop is committed as the walk goes, so the budget is
// settled before the first: a run that would bring a table to its last
// format drops nothing and writes no script. Its budget line is the dry
// run's (each computed column a commit, one more each for the script).
TEST(FormatBudget, ACommitEachRunThatWouldReachTheLastFormatDropsNothing) {
  for (const bool dry : {false, true}) {
    SCOPED_TRACE(dry ? "dry run" : "run");
    const std::string db = ibtest::FixtureCopy(kFixture);
    const std::string script = db + ".recreate.sql";
    std::vector<std::string> args = {"-ce", "-recreate", script, "-column", "far.a", "near.a"};
    if (dry) args.insert(args.begin(), "-dryrun");
    const Outcome run = RunOn(db, args);
    EXPECT_EQ(run.exit_code, 2);
    const std::string stop =
        Lines({"NEAR: 252 of 255 formats used; this run uses 4", Stop("NEAR"), kWayOut});
    if (dry) {
      EXPECT_NE(run.out.find(stop), std::string::npos) << run.out;
    } else {
      // Nothing was walked for the run: no tree line, no commit.
      EXPECT_EQ(run.out, Lines({"dropping metadata: "}) + stop);
    }
    EXPECT_FALSE(Exists(script));
    EXPECT_EQ(Catalog(db, kComputed), kAllComputed);
    EXPECT_EQ(Catalog(db, kFormats), kFixtureFormats);
  }
}

// The walk that counts for -ce walks as -ce does: where an object is
// refused, what was dropped for it stays, committed. TWICE's drop is
// refused (by a DDL trigger) after HELD's two computed columns that use it
// were dropped: with the script's two ADDs they would take HELD from 252 to
// 256, so the run drops nothing.
TEST(FormatBudget, TheCommitEachCountKeepsWhatARefusedObjectsDropsLeft) {
  const std::string db = ibtest::FixtureCopy(kFixture);
  const std::string held =
      "select trim(rf.rdb$field_name) from rdb$relation_fields rf "
      "where rf.rdb$relation_name = 'HELD' order by 1";
  const std::string held_format =
      "select rdb$format from rdb$relations where rdb$relation_name = 'HELD'";
  ibtest::Isql(db,
               "create exception twice_stays 'TWICE stays';\n"
               "set term ^;\n"
               "create trigger keep_twice before drop function as begin\n"
               "  if (rdb$get_context('DDL_TRIGGER', 'OBJECT_NAME') = 'TWICE') then\n"
               "    exception twice_stays;\n"
               "end^\n"
               "set term ;^\n");
  const std::vector<std::string> columns = {"A", "C1", "C2", "ID"};
  ASSERT_EQ(Catalog(db, held), columns);
  ASSERT_EQ(Catalog(db, held_format), std::vector<std::string>{"252"});
  const std::string script = db + ".recreate.sql";
  const Outcome run = RunOn(db, {"-ce", "-recreate", script, "-f", "twice"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, Lines({"dropping metadata: ",
                            "HELD: 252 of 255 formats used; this run uses 4", Stop("HELD"),
                            kWayOut}));
  EXPECT_FALSE(Exists(script));
  EXPECT_EQ(Catalog(db, held), columns);
  EXPECT_EQ(Catalog(db, held_format), std::vector<std::string>{"252"});
  EXPECT_EQ(Catalog(db, kFunctions), std::vector<std::string>{"TWICE"});
}

// A -ce run whose tables stay under the limit drops as before, each drop
// committed: whether its bound fits at once (no script: each computed
// column one format), or only the count of its walk does (with a script
// NEAR's two columns could use four formats, but the run drops only FAR's
// and LAST's). The walk that counted leaves nothing behind: the tree is
// printed once, and only what the run dropped is gone.
TEST(FormatBudget, ACommitEachRunUnderTheLimitDropsAsBefore) {
  struct Case {
    std::vector<std::string> columns;
    bool script;
    std::vector<std::string> tree;
    std::vector<std::string> computed_left;
    std::vector<std::string> formats;
  };
  const std::vector<Case> cases = {
      {{"near.a", "far.a", "last.a"},
       false,
       {"NEAR.A (col)", "   NEAR.C1 (cc)", "   NEAR.C2 (cc)", "FAR.A (col)", "   FAR.C (cc)",
        "LAST.A (col)", "   LAST.C (cc)"},
       {},
       {"FAR 2", "LAST 254", "NEAR 254"}},
      {{"far.a"}, true, {"FAR.A (col)", "   FAR.C (cc)"}, {"LAST.C", "NEAR.C1", "NEAR.C2"},
       {"FAR 2", "LAST 253", "NEAR 252"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.columns) + (c.script ? " with a script" : ""));
    const std::string db = ibtest::FixtureCopy(kFixture);
    const std::string script = db + ".recreate.sql";
    std::vector<std::string> args = {"-ce"};
    if (c.script) args.insert(args.end(), {"-recreate", script});
    args.push_back("-column");
    args.insert(args.end(), c.columns.begin(), c.columns.end());
    const Outcome run = RunOn(db, args);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    std::string tree = Lines({"dropping metadata: "});
    for (const std::string& line : c.tree) tree += Lines({line});
    EXPECT_EQ(run.out, tree);
    EXPECT_EQ(Exists(script), c.script);
    EXPECT_EQ(Catalog(db, kComputed), c.computed_left);
    EXPECT_EQ(Catalog(db, kFormats), c.formats);
  }
}

}  // namespace
}  // namespace mdprune
