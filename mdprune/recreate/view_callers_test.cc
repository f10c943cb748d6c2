// Routines that a view's expression column calls, where the catalog lost
// the rows that say so (a view that selected the column was dropped and
// committed): the view is still reached as their dependent, dropped with
// them, and put back by the script.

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

const char kFixture[] = "view_callers.sql";
const char kViews[] =
    "select rdb$relation_name from rdb$relations where rdb$view_blr is not null "
    "and rdb$system_flag = 0 order by 1";
const char kRoutines[] =
    "select rdb$procedure_name from rdb$procedures where rdb$system_flag = 0 "
    "union all select rdb$function_name from rdb$functions where rdb$system_flag = 0 "
    "and rdb$package_name is null "
    "union all select rdb$package_name from rdb$packages where rdb$system_flag = 0 "
    "order by 1";
// Every column of V2, read: fails while a routine it calls is gone.
const char kV2Values[] = "select id || ':' || x || ':' || y || ':' || z from v2 order by id";
const std::vector<std::string> kAllRoutines = {"F_OTHER", "F_V", "PKV", "P_V"};

TEST(ViewCallers, AViewWhoseRowsTheCatalogLostIsStillADependent) {
  struct Case {
    int dialect;
    // Whether V3 and V_NOTE2 are dropped and committed before the run.
    bool views_dropped_before;
    std::vector<std::string> args;
    std::vector<std::string> tree;
    std::vector<std::string> views_gone;
    std::vector<std::string> routines_gone;
  };
  const std::vector<Case> cases = {
      {3, true, {"-f", "f_v"}, {"F_V (f)", "   V2 (v)"}, {"V2"}, {"F_V"}},
      {1, true, {"-ce", "-f", "f_v"}, {"F_V (f)", "   V2 (v)"}, {"V2"}, {"F_V"}},
      {1, true, {"-p", "p_v"}, {"P_V (p)", "   V2 (v)"}, {"V2"}, {"P_V"}},
      {3, true, {"-ce", "-k", "pkv"}, {"PKV (k)", "   PKV (kb)", "   V2 (v)"}, {"V2"}, {"PKV"}},
      // The run's own drop of V3, committed at once, loses the rows too.
      {3, false, {"-ce", "-v", "v3", "-f", "f_v"}, {"V3 (v)", "F_V (f)", "   V2 (v)"},
       {"V2", "V3"}, {"F_V"}},
      // Uncommitted, the view's drop leaves the rows until the run's commit.
      {1, false, {"-v", "v3", "-p", "p_v"}, {"V3 (v)", "P_V (p)", "   V2 (v)"}, {"V2", "V3"},
       {"P_V"}},
      // A name in a comment or a string calls nothing.
      {3, true, {"-f", "f_other"}, {"F_OTHER (f)"}, {}, {"F_OTHER"}},
      {1, true, {"-ce", "-f", "f_other"}, {"F_OTHER (f)"}, {}, {"F_OTHER"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dialect) + " " + ::testing::PrintToString(c.args));
    const std::string db = ibtest::FixtureCopy(kFixture, c.dialect);
    if (c.views_dropped_before) {
      ibtest::Isql(db, "drop view v3; drop view v_note2; commit;");
      // The drops took the rows of V2's and V_NOTE's expression columns.
      ASSERT_EQ(Catalog(db, "select count(*) from rdb$dependencies where rdb$dependent_type = 3"),
                std::vector<std::string>{"0"});
    }
    const std::vector<std::string> values = Catalog(db, kV2Values);
    ASSERT_EQ(values.size(), 2u);
    const std::vector<std::string> views = Catalog(db, kViews);
    const std::vector<std::string> before = ibtest::ExtractMetadata(db);
    const std::map<std::string, std::string> rows = ibtest::RowSnapshot(db);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"-recreate", db + ".sql"});
    const Outcome run = RunOn(db, args);
    std::string tree = Lines({"dropping metadata: "});
    for (const std::string& line : c.tree) tree += line + "\r\n";
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, tree);
    EXPECT_EQ(Catalog(db, kViews), Without(views, c.views_gone));
    EXPECT_EQ(Catalog(db, kRoutines), Without(kAllRoutines, c.routines_gone));
    // What stays can be read: no view left calls a routine that is gone.
    EXPECT_EQ(Catalog(db, "select n from v_note order by n"),
              (std::vector<std::string>{"6", "8"}));
    Replay(db + ".sql", db);
    EXPECT_TRUE(ibtest::SameMetadata(before, ibtest::ExtractMetadata(db)));
    EXPECT_EQ(ibtest::RowSnapshot(db), rows);
    EXPECT_EQ(Catalog(db, kV2Values), values);
  }
}

// On dialect 3 a quoted name is exact: "Fq" and FQ are two functions, and
// each reaches only the view that calls it; a name within a longer one
// (FQ in FQX), in a comment or in a string calls nothing.
TEST(ViewCallers, TheSourceNamesTheRoutineAsTheServerReadsIt) {
  const char kSchema[] =
      "create table tq (id integer);\n"
      "set term ^ ;\n"
      "create function \"Fq\" (x integer) returns integer as begin return x; end^\n"
      "create function fq (x integer) returns integer as begin return x + 1; end^\n"
      "create function fqx (x integer) returns integer as begin return x + 2; end^\n"
      "set term ; ^\n"
      "create view v_quoted (c) as select \"Fq\"(id) from tq;\n"
      "create view v_plain (c) as select fq(id) /* \"Fq\" */ from tq where 'Fq' > '';\n"
      "create view v_longer (c) as select fqx(id) from tq;\n"
      "create view v_top as select q.c qc, p.c pc, l.c lc from v_quoted q, v_plain p, "
      "v_longer l;\n"
      "commit;\n"
      "drop view v_top;\n"
      "commit;\n";
  const std::vector<TreeCase> cases = {
      {{"-f", "\"Fq\""}, {"Fq (f)", "   V_QUOTED (v)"}, {}},
      {{"-ce", "-f", "fq"}, {"FQ (f)", "   V_PLAIN (v)"}, {}},
      {{"-f", "fqx"}, {"FQX (f)", "   V_LONGER (v)"}, {}},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::string db = ibtest::DatabaseFromSql(kSchema, 3);
    // The view's drop took the expression columns' dependency rows with it.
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
