// A cycle through a table (a computed column calls a procedure that reads
// it): the script builds it as the server allows, the routine empty first,
// and a column named with -column that must go for what uses it is said so
// and comes back, or stays with what uses it where no script brings it back.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fixture_database.h"
#include "metadata_extract.h"
#include "row_snapshot.h"
#include "recreate/script_checks.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

const char kFixture[] = "recreate_table_cycle.sql";
const char kColumnsOfT[] =
    "select rdb$field_name from rdb$relation_fields where rdb$relation_name = 'T' "
    "order by rdb$field_position";
const char kTargetGoes[] =
    "T.CALC_FLD is the column named with -column, and what uses it uses it in turn: it goes "
    "with them, and the re-create script puts it back";
const char kTargetStays[] =
    "T.CALC_FLD is the column named with -column, and what uses it uses it in turn: it "
    "stays, and so does what uses it (with -recreate it goes with them and the script puts "
    "it back)";

TEST(TableCycle, TheScriptBuildsTheCycleAgain) {
  struct Case {
    int dialect;
    std::vector<std::string> args;
    std::string tree;
  };
  const std::string via_procedure =
      Lines({"dropping metadata: ", "P_CALC (p)", "   T.CALC_FLD (cc)", "      V_T (v)"});
  const std::string via_column =
      Lines({"dropping metadata: ", "T.CALC_FLD (col)", "   P_CALC (p)", "      T.CALC_FLD (cc)",
             kTargetGoes, "         V_T (v)"});
  const std::vector<Case> cases = {
      {1, {"-p", "p_calc"}, via_procedure},
      {3, {"-ce", "-p", "p_calc"}, via_procedure},
      {3, {"-column", "t.calc_fld"}, via_column},
      {1, {"-ce", "-column", "t.calc_fld"}, via_column},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dialect) + " " + ::testing::PrintToString(c.args));
    const std::string db = ibtest::FixtureCopy(kFixture, c.dialect);
    const std::vector<std::string> before = ibtest::ExtractMetadata(db);
    const std::map<std::string, std::string> rows = ibtest::RowSnapshot(db);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"-recreate", db + ".sql"});
    const Outcome run = RunOn(db, args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, c.tree);
    EXPECT_EQ(Catalog(db, kColumnsOfT), (std::vector<std::string>{"ID", "A"}));
    Replay(db + ".sql", db);
    EXPECT_TRUE(ibtest::SameMetadata(before, ibtest::ExtractMetadata(db)));
    EXPECT_EQ(ibtest::RowSnapshot(db), rows);
  }
}

// A view that sorts before the procedure is reached first: with -ce its
// drop is committed, which deletes the rows that make the computed column
// depend on the procedure (the view's column shares the column's field).
TEST(TableCycle, TheCycleIsWholeWhenTheViewIsDroppedFirst) {
  const std::string tree =
      Lines({"dropping metadata: ", "T.CALC_FLD (col)", "   A_T (v)", "   P_CALC (p)",
             "      T.CALC_FLD (cc)", kTargetGoes});
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"-ce"}}) {
    SCOPED_TRACE(::testing::PrintToString(options));
    const std::string db = ibtest::FixtureCopy(kFixture);
    ibtest::Isql(db, "drop view v_t; create view a_t as select id, calc_fld from t; commit;");
    const std::vector<std::string> before = ibtest::ExtractMetadata(db);
    const std::map<std::string, std::string> rows = ibtest::RowSnapshot(db);
    std::vector<std::string> args = {"-recreate", db + ".sql"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"-column", "t.calc_fld"});
    const Outcome run = RunOn(db, args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, tree);
    EXPECT_EQ(Catalog(db, kColumnsOfT), (std::vector<std::string>{"ID", "A"}));
    EXPECT_EQ(Catalog(db, kProcedures), std::vector<std::string>{});
    Replay(db + ".sql", db);
    EXPECT_TRUE(ibtest::SameMetadata(before, ibtest::ExtractMetadata(db)));
    EXPECT_EQ(ibtest::RowSnapshot(db), rows);
  }
}

TEST(TableCycle, AColumnNamedWithColumnStaysWhereNoScriptBringsItBack) {
  const std::string db = ibtest::FixtureCopy(kFixture);
  const std::vector<std::string> before = ibtest::ExtractMetadata(db);
  const Outcome run = RunOn(db, {"-column", "t.calc_fld"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Lines({"dropping metadata: ", "T.CALC_FLD (col)", "   P_CALC (p)",
                            "      T.CALC_FLD (cc)", kTargetStays,
                            "P_CALC (p) not dropped: T.CALC_FLD (cc) depends on it",
                            "T.CALC_FLD (col) not dropped: P_CALC (p) depends on it"}));
  EXPECT_TRUE(ibtest::SameMetadata(before, ibtest::ExtractMetadata(db)));
}

}  // namespace
}  // namespace mdprune
