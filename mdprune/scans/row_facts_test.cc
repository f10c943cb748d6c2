// The rows of a dependents query or a source scan also say whether their
// object exists and whether anything depends on it, so that no query of
// its own is sent for either: an object reached so that does have
// dependents must still see them go first, however it was reached.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_database.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

using Names = std::vector<std::string>;

// Per case n a table Tn with the index IDX_n, and an object that uses the
// index: through a plan, which the catalog records, or only in a
// statement's text, which a source scan finds. Some of those objects have
// a dependent of their own (…D). And a function F_7 that a view V_7 uses,
// and a trigger TR_7 of that view that calls it: the trigger goes with the
// view, so that its row, read before, no longer holds when it is reached.
const char kSchema[] = R"(
create table t1 (a integer);
create index idx_1 on t1 (a);
create view v_1 as select a from t1 where a = 1 plan (t1 index (idx_1));
create view v_1d as select a from v_1;
create table t2 (a integer);
create index idx_2 on t2 (a);
create view v_2 as select a from t2 where a = 1 plan (t2 index (idx_2));
create table t3 (a integer);
create index idx_3 on t3 (a);
create table t4 (a integer);
create index idx_4 on t4 (a);
create table t5 (a integer);
create index idx_5 on t5 (a);
create table t6 (a integer);
create index idx_6 on t6 (a);
set term ^;
create procedure p_3 returns (k integer) as
begin select count(*) from t3 where a = 1 plan (t3 index (idx_3)) into :k; suspend; end^
create procedure p_3d returns (k integer) as
begin select k from p_3 into :k; suspend; end^
create procedure p_4 returns (k integer) as
begin
  select count(*) from t4 into :k;
  execute statement 'select count(*) from t4 where a = 1 plan (t4 index (idx_4))' into :k;
  suspend;
end^
create procedure p_4d returns (k integer) as
begin select k from p_4 into :k; suspend; end^
create function f_5 returns integer as
declare k integer;
begin select count(*) from t5 where a = 1 plan (t5 index (idx_5)) into :k; return k; end^
create procedure p_5d returns (k integer) as
begin k = f_5(); suspend; end^
create procedure p_6 returns (k integer) as
begin
  select count(*) from t6 into :k;
  execute statement 'select count(*) from t6 where a = 1 plan (t6 index (idx_6))' into :k;
  suspend;
end^
create function f_7 (x integer) returns integer as begin return x; end^
set term ;^
create table t7 (a integer);
create view v_7 as select f_7(a) x from t7;
set term ^;
create trigger tr_7 for v_7 before insert as begin if (f_7(1) > 0) then exit; end^
set term ;^
)";

TEST(RowFacts, WhatDependsOnAnObjectReachedFromARowGoesFirst) {
  struct Case {
    Names args;
    Names tree;
  };
  const std::vector<Case> cases = {
      {{"-i", "idx_1"}, {"IDX_1 (i)", "   V_1 (v)", "      V_1D (v)"}},
      {{"-i", "idx_2"}, {"IDX_2 (i)", "   V_2 (v)"}},
      {{"-i", "idx_3"}, {"IDX_3 (i)", "   P_3 (p)", "      P_3D (p)"}},
      {{"-i", "idx_4"}, {"IDX_4 (i)", "   P_4 (p)", "      P_4D (p)"}},
      {{"-i", "idx_5"}, {"IDX_5 (i)", "   F_5 (f)", "      P_5D (p)"}},
      {{"-i", "idx_6"}, {"IDX_6 (i)", "   P_6 (p)"}},
      {{"-f", "f_7"}, {"F_7 (f)", "   V_7 (v)"}},
  };
  const std::string n_all =
      "select rdb$relation_name from rdb$relations where rdb$view_blr is not null "
      "and rdb$relation_name starting with 'V_' union all select rdb$procedure_name "
      "from rdb$procedures union all select rdb$function_name from rdb$functions "
      "where rdb$function_name starting with 'F_' union all select rdb$trigger_name "
      "from rdb$triggers where rdb$trigger_name starting with 'TR_' order by 1";
  const Names all = Catalog(ibtest::DatabaseFromSql(kSchema), n_all);
  for (const Case& c : cases) {
    // With -ce every object's dependents are read live, row facts or not.
    for (bool live : {false, true}) {
      SCOPED_TRACE(::testing::PrintToString(c.args) + (live ? " -ce" : ""));
      const std::string db = ibtest::DatabaseFromSql(kSchema);
      std::vector<std::string> args = c.args;
      if (live) args.push_back("-ce");
      Outcome run = RunOn(db, args);
      std::string tree = Lines({"dropping metadata: "});
      Names gone;
      for (const std::string& line : c.tree) {
        tree += line + "\r\n";
        const std::string name = line.substr(line.find_first_not_of(' '));
        gone.push_back(name.substr(0, name.find(' ')));
      }
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(run.out, tree);
      // TR_7 went with its view.
      if (c.args[1] == "f_7") gone.push_back("TR_7");
      EXPECT_EQ(Catalog(db, n_all), Without(all, gone));
    }
  }
}

// A DDL trigger may drop objects of its own at each drop: the row of an
// object that it dropped, read before, no longer holds. (P comes first, by
// its name; the trigger drops V with it.)
TEST(RowFacts, WhatADdlTriggerDropsIsPassedOver) {
  const char schema[] = R"(
create table t (a integer);
create index idx on t (a);
create view v as select a from t where a = 1 plan (t index (idx));
set term ^;
create procedure p returns (k integer) as
begin select count(*) from t where a = 1 plan (t index (idx)) into :k; suspend; end^
create trigger drops_v after drop procedure as
begin execute statement 'drop view v'; end^
set term ;^
)";
  {
    const std::string db = ibtest::DatabaseFromSql(schema);
    Outcome run = RunOn(db, {"-i", "idx"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, Lines({"dropping metadata: ", "IDX (i)", "   P (p)"}));
    EXPECT_EQ(Catalog(db, kViews), Names{});
    EXPECT_EQ(Catalog(db, kIndices), Names{});
  }
  {
    // Without the database triggers the run drops it itself.
    const std::string db = ibtest::DatabaseFromSql(schema);
    Outcome run = RunOn(db, {"-nodbtriggers", "-i", "idx"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, Lines({"dropping metadata: ", "IDX (i)", "   P (p)", "   V (v)"}));
    EXPECT_EQ(Catalog(db, kViews), Names{});
  }
}

}  // namespace
}  // namespace mdprune
