// The drop tree: dependents first, depth first, each object once; "*" of a
// kind; computed columns; names of no object or too long, reported.

#include "engine/drop_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_facts.h"
#include "fixture_database.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

using Names = std::vector<std::string>;

const char kNoView[] = "no view NOPE";

TEST(DropObject, DropsDependentsDepthFirstAndPrintsTheTree) {
  std::string db = ibtest::FixtureCopy("mdprune.sql");
  Outcome run = RunOn(db, {"-v", "v1"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Lines({"dropping metadata: ", "V1 (v)", "   V2 (v)",
                            "      P_V2 (p)", "   V3 (v)"}));
  EXPECT_EQ(Catalog(db, kViews), Names{"LONELY"});
  EXPECT_EQ(Catalog(db, kProcedures), (Names{"PING", "PONG", "P_RAISE"}));
  EXPECT_EQ(Catalog(db, "select v from t"), Names{"one"});
}

TEST(DropObject, EachObjectIsHandledOnceWhateverWayItIsReached) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::vector<Case> cases = {
      {{"-v", "v2", "V2"}, Lines({"V2 (v)", "   P_V2 (p)"})},
      {{"-x", "  e1\t", "E1"}, Lines({"E1 (x)", "   P_RAISE (p)", "   U_BI (t)"})},
      {{"-v", "v2", "v1"}, Lines({"V2 (v)", "   P_V2 (p)", "V1 (v)", "   V3 (v)"})},
      {{"-p", "p_v2", "-v", "v1"},
       Lines({"P_V2 (p)", "V1 (v)", "   V2 (v)", "   V3 (v)"})},
      // A view and an exception of one name are two objects.
      {{"-v", "lonely", "-x", "lonely"}, Lines({"LONELY (v)", "LONELY (x)"})},
  };
  for (const Case& c : cases) {
    std::string db = ibtest::FixtureCopy("mdprune.sql");
    std::vector<std::string> args = c.args;
    args.push_back("-silent");
    args.insert(args.begin(), "-silent");
    Outcome silent = RunOn(db, args);
    EXPECT_EQ(silent.out, "") << ::testing::PrintToString(c.args);
    Outcome run = RunOn(ibtest::FixtureCopy("mdprune.sql"), c.args);
    EXPECT_EQ(run.out, "dropping metadata: \r\n" + c.out) << ::testing::PrintToString(c.args);
    EXPECT_EQ(run.exit_code, 0);
  }
}

TEST(DropObject, ProceduresThatCallEachOtherAreBothDroppedOnce) {
  std::string db = ibtest::FixtureCopy("mdprune.sql");
  Outcome run = RunOn(db, {"-p", "ping"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Lines({"dropping metadata: ", "PING (p)", "   PONG (p)"}));
  EXPECT_EQ(Catalog(db, kProcedures), (Names{"P_RAISE", "P_V2"}));
}

TEST(DropObject, StarDropsEveryObjectOfEachKind) {
  std::string db = ibtest::FixtureCopy("mdprune.sql");
  Outcome run = RunOn(db, {"-v", "*", "-v", "*", "-t", "*", "-f", "*"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Lines({"dropping metadata: ", "* (v)", "   LONELY (v)", "   V1 (v)",
                            "      V2 (v)", "         P_V2 (p)", "      V3 (v)", "* (v)",
                            "* (t)", "   U_BI (t)", "* (f)", "   F_ABS (f)"}));
  EXPECT_EQ(Catalog(db, kViews), Names{});
  EXPECT_EQ(Catalog(db, kTriggers), Names{});
  EXPECT_EQ(Catalog(db, kFunctions), Names{});

  run = RunOn(db, {"-p", "*", "-x", "*", "-v", "*"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(Catalog(db, kProcedures), Names{});
  EXPECT_EQ(Catalog(db, kExceptions), Names{});
  EXPECT_EQ(run.out.substr(run.out.size() - 7), "* (v)\r\n");
  EXPECT_EQ(Catalog(db, "select count(*) from u"), Names{"1"});
}

TEST(DropObject, ANameOfNoObjectIsReportedAndTheRunGoesOn) {
  std::string db = ibtest::FixtureCopy("mdprune.sql");
  Outcome run = RunOn(db, {"-v", "nope", "lonely"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Lines({"dropping metadata: ", kNoView, "LONELY (v)"}));
  EXPECT_EQ(Catalog(db, kViews), (Names{"V1", "V2", "V3"}));

  // Silent still shows it, and -ce goes on past it.
  db = ibtest::FixtureCopy("mdprune.sql");
  run = RunOn(db, {"-silent", "-ce", "-v", "nope", "lonely"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Lines({kNoView}));
  EXPECT_EQ(Catalog(db, kViews), (Names{"V1", "V2", "V3"}));
}

// A table's computed column reached as a dependent holds no data: it is
// dropped after what uses it and before what it uses, in one transaction
// or with -ce, and the table keeps its other columns.
TEST(ComputedColumn, GoesBeforeTheViewItUses) {
  const char* const kColumns =
      "select rdb$field_name from rdb$relation_fields where rdb$relation_name = 'W'";
  for (bool commit_each : {false, true}) {
    SCOPED_TRACE(commit_each ? "-ce" : "one transaction");
    std::string copy = ibtest::FixtureCopy("mdprune_computed.sql");
    std::vector<std::string> args = {"-x", "e2", "-v", "v1", "-x", "e3"};
    if (commit_each) args.insert(args.begin(), "-ce");
    Outcome run = RunOn(copy, args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out,
              Lines({"dropping metadata: ", "E2 (x)", "V1 (v)", "   W.C (cc)", "E3 (x)"}));
    EXPECT_EQ(Catalog(copy, kViews), Names{});
    EXPECT_EQ(Catalog(copy, kColumns), Names{"ID"});
    EXPECT_EQ(Catalog(copy, kExceptions), Names{});
  }
}

TEST(DropObject, NamesTooLongForTheCatalogAreRefusedAndTheRunGoesOn) {
  std::string db = ibtest::FixtureCopy("mdprune.sql");
  const int limit = ibtest::CatalogNameLength();
  const std::string longest(limit, 'V');
  const std::string longer(limit + 1, 'V');
  const std::string huge(10000, 'p');
  const std::string too_long = "\": the name is longer than " + std::to_string(limit) + " characters";
  Outcome run = RunOn(db, {"-silent", "-v", longest, longer, "-p", huge, "-x", "e2"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out,
            Lines({"no view " + longest,
                   "cannot drop view \"" + longer + too_long,
                   "cannot drop procedure \"" + std::string(10000, 'P') + too_long}));
  EXPECT_EQ(Catalog(db, kExceptions), (Names{"E1", "LONELY"}));
  EXPECT_EQ(Catalog(db, kViews).size(), 4u);
}

}  // namespace
}  // namespace mdprune
