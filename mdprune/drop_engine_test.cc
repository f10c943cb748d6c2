#include "drop_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_facts.h"
#include "fixture_database.h"
#include "test_run.h"

namespace mdprune {
namespace {

using Names = std::vector<std::string>;

const char kNoView[] =
    "unsuccessful metadata update\r\nDROP VIEW NOPE failed\r\nSQL error code = -607\r\n"
    "Invalid command\r\nView NOPE does not exist";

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

TEST(DropObject, RefusedDropIsReportedAndTheRunGoesOn) {
  std::string db = ibtest::FixtureCopy("mdprune.sql");
  Outcome run = RunOn(db, {"-v", "nope", "lonely"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Lines({"dropping metadata: ", "NOPE (v)", kNoView, "LONELY (v)"}));
  EXPECT_EQ(Catalog(db, kViews), (Names{"V1", "V2", "V3"}));

  // Silent still shows what was refused, and -ce goes on past it.
  db = ibtest::FixtureCopy("mdprune.sql");
  run = RunOn(db, {"-silent", "-ce", "-v", "nope", "lonely"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Lines({kNoView}));
  EXPECT_EQ(Catalog(db, kViews), (Names{"V1", "V2", "V3"}));
}

// A dependent of a kind outside the table gets its line but no statement;
// the server refuses the view's drop at commit.
class ComputedColumnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = ibtest::FixtureCopy("mdprune_computed.sql");
    Names column = Catalog(db, "select rdb$dependent_name from rdb$dependencies "
                               "where rdb$depended_on_name = 'V1' and rdb$dependent_type = 3");
    ASSERT_EQ(column.size(), 1u);
    column_line = "   " + column[0] + " (ERROR)";
  }
  std::string db;
  std::string column_line;
};

const char kViewInUse[] =
    "unsuccessful metadata update\r\ncannot delete\r\nVIEW V1\r\n"
    "there are 1 dependencies";

TEST_F(ComputedColumnTest, WithoutCommitEachTheFailedCommitKeepsEverything) {
  Outcome run = RunOn(db, {"-x", "e2", "-v", "v1", "-x", "e3"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, Lines({"dropping metadata: ", "E2 (x)", "V1 (v)", column_line,
                            "E3 (x)", kViewInUse}));
  EXPECT_EQ(Catalog(db, kViews), Names{"V1"});
  EXPECT_EQ(Catalog(db, kExceptions), (Names{"E2", "E3"}));
}

TEST_F(ComputedColumnTest, WithCommitEachWhatWasCommittedStaysAndTheRunEnds) {
  Outcome run = RunOn(db, {"-ce", "-x", "e2", "-v", "v1", "-x", "e3"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out,
            Lines({"dropping metadata: ", "E2 (x)", "V1 (v)", column_line, kViewInUse}));
  EXPECT_EQ(Catalog(db, kViews), Names{"V1"});
  EXPECT_EQ(Catalog(db, kExceptions), Names{"E3"});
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
            Lines({"unsuccessful metadata update\r\nDROP VIEW " + longest +
                       " failed\r\nSQL error code = -607\r\nInvalid command\r\nView " +
                       longest + " does not exist",
                   "cannot drop view \"" + longer + too_long,
                   "cannot drop procedure \"" + std::string(10000, 'P') + too_long}));
  EXPECT_EQ(Catalog(db, kExceptions), (Names{"E1", "LONELY"}));
  EXPECT_EQ(Catalog(db, kViews).size(), 4u);
}

}  // namespace
}  // namespace mdprune
