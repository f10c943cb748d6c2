// Routines that a table's computed column calls, and columns that it reads,
// where the catalog lost the rows that say so (a view that shared the
// column's field was dropped and committed): the column is still reached as
// their dependent, dropped with them, and put back by the script.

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

const char kFixture[] = "computed_callers.sql";
const char kColumnsOfT[] =
    "select rdb$field_name from rdb$relation_fields where rdb$relation_name = 'T' "
    "order by rdb$field_position";
// Every computed column of T, read: fails while a routine one calls is gone.
const char kComputedValues[] =
    "select id || ':' || calc_fld || ':' || f_fld || ':' || pk_fld || ':' || n_fld "
    "from t order by id";
const char kRoutines[] =
    "select rdb$procedure_name from rdb$procedures where rdb$system_flag = 0 "
    "union all select rdb$function_name from rdb$functions where rdb$system_flag = 0 "
    "and rdb$package_name is null "
    "union all select rdb$package_name from rdb$packages where rdb$system_flag = 0 "
    "order by 1";
const std::vector<std::string> kAllColumns = {"ID", "A", "CALC_FLD", "F_FLD", "PK_FLD", "N_FLD"};
const std::vector<std::string> kAllRoutines = {"F_CALC", "F_CALC2", "PK", "P_CALC"};

TEST(ComputedCallers, AColumnWhoseRowsTheCatalogLostIsStillADependent) {
  struct Case {
    int dialect;
    // Whether the view is dropped and committed before the run.
    bool view_dropped_before;
    std::vector<std::string> args;
    std::vector<std::string> tree;
    std::vector<std::string> columns_gone;
    std::vector<std::string> routines_gone;
  };
  const std::vector<Case> cases = {
      {1, true, {"-p", "p_calc"}, {"P_CALC (p)", "   T.CALC_FLD (cc)"}, {"CALC_FLD"}, {"P_CALC"}},
      {3, true, {"-ce", "-p", "p_calc"}, {"P_CALC (p)", "   T.CALC_FLD (cc)"}, {"CALC_FLD"},
       {"P_CALC"}},
      {3, false, {"-ce", "-v", "v_t", "-p", "p_calc"},
       {"V_T (v)", "P_CALC (p)", "   T.CALC_FLD (cc)"}, {"CALC_FLD"}, {"P_CALC"}},
      // Uncommitted, the view's drop leaves the rows until the run's commit.
      {1, false, {"-v", "v_t", "-p", "p_calc"}, {"V_T (v)", "P_CALC (p)", "   T.CALC_FLD (cc)"},
       {"CALC_FLD"}, {"P_CALC"}},
      {1, true, {"-f", "f_calc", "-f", "f_calc2"},
       {"F_CALC (f)", "   T.F_FLD (cc)", "F_CALC2 (f)"}, {"F_FLD"}, {"F_CALC", "F_CALC2"}},
      {3, true, {"-ce", "-k", "pk"}, {"PK (k)", "   PK (kb)", "   T.PK_FLD (cc)"}, {"PK_FLD"},
       {"PK"}},
      {1, false, {"-ce", "-v", "v_t", "-k", "pk", "-f", "f_calc"},
       {"V_T (v)", "PK (k)", "   PK (kb)", "   T.PK_FLD (cc)", "F_CALC (f)", "   T.F_FLD (cc)"},
       {"PK_FLD", "F_FLD"}, {"PK", "F_CALC"}},
      // The rows lost are also those of the columns that the computed
      // column reads.
      {3, true, {"-column", "t.id"}, {"T.ID (col)", "   T.CALC_FLD (cc)"}, {"CALC_FLD"}, {}},
      {1, false, {"-ce", "-v", "v_t", "-column", "t.id"},
       {"V_T (v)", "T.ID (col)", "   T.CALC_FLD (cc)"}, {"CALC_FLD"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dialect) + " " + ::testing::PrintToString(c.args));
    const std::string db = ibtest::FixtureCopy(kFixture, c.dialect);
    if (c.view_dropped_before) ibtest::Isql(db, "drop view v_t; commit;");
    const std::vector<std::string> values = Catalog(db, kComputedValues);
    ASSERT_EQ(values.size(), 2u);
    const std::vector<std::string> before = ibtest::ExtractMetadata(db);
    const std::map<std::string, std::string> rows = ibtest::RowSnapshot(db);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"-recreate", db + ".sql"});
    const Outcome run = RunOn(db, args);
    std::string tree = Lines({"dropping metadata: "});
    for (const std::string& line : c.tree) tree += line + "\r\n";
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, tree);
    EXPECT_EQ(Catalog(db, kColumnsOfT), Without(kAllColumns, c.columns_gone));
    EXPECT_EQ(Catalog(db, kRoutines), Without(kAllRoutines, c.routines_gone));
    // What stays can be read: no column left calls a routine that is gone.
    EXPECT_EQ(Catalog(db, "select * from t order by id"), (std::vector<std::string>{"1", "2"}));
    Replay(db + ".sql", db);
    EXPECT_TRUE(ibtest::SameMetadata(before, ibtest::ExtractMetadata(db)));
    EXPECT_EQ(ibtest::RowSnapshot(db), rows);
    EXPECT_EQ(Catalog(db, kComputedValues), values);
  }
}

// On dialect 3 a quoted name is exact: "Fq" and FQ are two functions, and
// each reaches only the column that calls it; a name within a longer one
// (FQ in FQX) or in a comment calls nothing.
TEST(ComputedCallers, TheSourceNamesTheRoutineAsTheServerReadsIt) {
  const char kSchema[] =
      "create table tq (id integer);\n"
      "set term ^ ;\n"
      "create function \"Fq\" (x integer) returns integer as begin return x; end^\n"
      "create function fq (x integer) returns integer as begin return x + 1; end^\n"
      "create function fqx (x integer) returns integer as begin return x + 2; end^\n"
      "set term ; ^\n"
      "alter table tq add c_quoted computed by (\"Fq\"(id));\n"
      "alter table tq add c_plain computed by (fq(id) /* \"Fq\" */);\n"
      "alter table tq add c_longer computed by (fqx(id));\n"
      "create view v as select c_quoted, c_plain, c_longer from tq;\n"
      "commit;\n"
      "drop view v;\n"
      "commit;\n";
  const std::vector<TreeCase> cases = {
      {{"-f", "\"Fq\""}, {"Fq (f)", "   TQ.C_QUOTED (cc)"}, {}},
      {{"-ce", "-f", "fq"}, {"FQ (f)", "   TQ.C_PLAIN (cc)"}, {}},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::string db = ibtest::DatabaseFromSql(kSchema, 3);
    // The view's drop took the columns' dependency rows with it.
    ASSERT_EQ(Catalog(db, "select count(*) from rdb$dependencies where rdb$dependent_type = 3"),
              std::vector<std::string>{"0"});
    const Outcome run = RunOn(db, c.args);
    std::string tree = Lines({"dropping metadata: "});
    for (const std::string& line : c.tree) tree += line + "\r\n";
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, tree);
  }
}

}  // namespace
}  // namespace mdprune
