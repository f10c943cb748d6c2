// Constraints and indices, dropped after what depends on them.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <string>
#include <vector>

#include "fixture_database.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

using Names = std::vector<std::string>;

struct Case {
  std::vector<std::string> args;
  std::string tree;
  Names procedures_left;
  Names constraints_left;
};

TEST(ConstraintRules, DependentsComeDownOneLevelDeeperBeforeTheObject) {
  const Names all_procedures = {"P_AB",    "P_BLOCK", "P_FK_C",  "P_LINE",
                                "P_LOWER", "P_NULL",  "P_PLAN_A"};
  const std::vector<Case> cases = {
      // A primary key: both foreign keys that reference it go first.
      {{"-c", "pk_t"},
       Lines({"PK_T (c)", "   FK_A_REF (c)", "   FK_B_REF (c)"}),
       all_procedures,
       {"CHK_IX", "CHK_IX_NOTE", "CHK_POS", "FK_C_CODE", "UQ_CODE"}},
      // A unique constraint likewise; its foreign key's index is named in a
      // procedure on the foreign key's table.
      {{"-c", "uq_code"},
       Lines({"UQ_CODE (c)", "   FK_C_CODE (c)", "      P_FK_C (p)"}),
       {"P_AB", "P_BLOCK", "P_LINE", "P_LOWER", "P_NULL", "P_PLAN_A"},
       {"CHK_IX", "CHK_IX_NOTE", "CHK_POS", "FK_A_REF", "FK_B_REF", "PK_T"}},
      // A foreign key: no foreign-key query, its index name is searched.
      {{"-c", "fk_c_code"},
       Lines({"FK_C_CODE (c)", "   P_FK_C (p)"}),
       {"P_AB", "P_BLOCK", "P_LINE", "P_LOWER", "P_NULL", "P_PLAN_A"},
       {"CHK_IX", "CHK_IX_NOTE", "CHK_POS", "FK_A_REF", "FK_B_REF", "PK_T", "UQ_CODE"}},
      // A check constraint: only its own statement, although its source
      // refers to an index.
      {{"-c", "chk_ix"},
       Lines({"CHK_IX (c)"}),
       all_procedures,
       {"CHK_IX_NOTE", "CHK_POS", "FK_A_REF", "FK_B_REF", "FK_C_CODE", "PK_T", "UQ_CODE"}},
      // An index referred to in a procedure's source in lower case, a
      // trigger's in mixed case and a check constraint's, each in text that
      // is run or a literal; the check that names it only in a comment
      // stays, the trigger that reads only its own columns has no dependency
      // that the scan lists, and the procedure whose source is hidden never
      // refers to anything.
      {{"-i", "idx_b"},
       Lines({"IDX_B (i)", "   P_LOWER (p)", "   IX_BU (t)", "   CHK_IX (c)"}),
       {"P_AB", "P_BLOCK", "P_FK_C", "P_LINE", "P_NULL", "P_PLAN_A"},
       {"CHK_IX_NOTE", "CHK_POS", "FK_A_REF", "FK_B_REF", "FK_C_CODE", "PK_T", "UQ_CODE"}},
      // IDX_A is found in the dependency catalog through a plan; the
      // procedure that names only IDX_AB, and those that name IDX_A only in
      // a line or a block comment, stay.
      {{"-i", "idx_a"},
       Lines({"IDX_A (i)", "   P_PLAN_A (p)"}),
       {"P_AB", "P_BLOCK", "P_FK_C", "P_LINE", "P_LOWER", "P_NULL"},
       {"CHK_IX", "CHK_IX_NOTE", "CHK_POS", "FK_A_REF", "FK_B_REF", "FK_C_CODE", "PK_T",
        "UQ_CODE"}},
  };
  for (const Case& c : cases) {
    std::string db = ibtest::FixtureCopy("mdprune_constraints.sql");
    Outcome run = RunOn(db, c.args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "dropping metadata: \r\n" + c.tree);
    EXPECT_EQ(Catalog(db, kProcedures), c.procedures_left);
    EXPECT_EQ(Catalog(db, kConstraints), c.constraints_left);
  }
}

// A constraint's index goes with the constraint: what the catalog lists as
// using the index goes first, and what cannot go keeps the constraint, with
// or without -ce, while the rest of the run is committed. (The view's name
// comes before the domain's: it is reached first.)
TEST(ConstraintRules, WhatUsesTheIndexOfAConstraintGoesFirstOrKeepsIt) {
  const std::string sql =
      "create table ix (a integer not null, constraint pk_ix primary key (a) "
      "using index pk_ix);\n"
      "create view a_plan as select a from ix where a > 0 plan (ix index (pk_ix));\n"
      "create domain d_ix as integer "
      "check (value > (select count(*) from ix where a = 1 plan (ix index (pk_ix))));\n"
      "create exception e1 'e1';\n";
  for (bool commit_each : {false, true}) {
    SCOPED_TRACE(commit_each ? "-ce" : "one transaction");
    std::string db = ibtest::DatabaseFromSql(sql);
    std::vector<std::string> args = {"-c", "pk_ix", "-x", "e1"};
    if (commit_each) args.insert(args.begin(), "-ce");
    Outcome run = RunOn(db, args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out,
              Lines({"dropping metadata: ", "PK_IX (c)", "   A_PLAN (v)", "   D_IX (ERROR)",
                     std::string("PK_IX (c) not dropped: D_IX (ERROR) depends on it") +
                         (commit_each ? "" : "; the 1 object dropped for it is restored"),
                     "E1 (x)"}));
    EXPECT_EQ(Catalog(db, kConstraints), Names{"PK_IX"});
    EXPECT_EQ(Catalog(db, kViews), commit_each ? Names{} : Names{"A_PLAN"});
    EXPECT_EQ(Catalog(db, kExceptions), Names{});
  }
}

// A procedure whose source refers to an index and that stays keeps the
// index, whether it stayed before the index was named or is reached from
// it.
TEST(ConstraintRules, ASourceThatStaysKeepsTheIndexItRefersTo) {
  const std::string sql =
      "create table t (a integer);\n"
      "create index idx_t on t (a);\n"
      "set term ^;\n"
      "create procedure p_es returns (n integer) as begin\n"
      "  select count(*) from t into :n;\n"
      "  execute statement 'select count(*) from t plan (t index (idx_t))' into :n;\n"
      "  suspend;\n"
      "end^\n"
      "set term ;^\n"
      "create domain d_p integer check ((select n from p_es) >= 0);\n";
  const std::string kept = "P_ES (p) not dropped: D_P (ERROR) depends on it";
  const std::string index_kept = "IDX_T (i) not dropped: P_ES (p) depends on it";
  struct Tree {
    std::vector<std::string> args;
    std::string tree;
  };
  for (const Tree& c : std::vector<Tree>{
           {{"-p", "p_es", "-i", "idx_t"},
            Lines({"P_ES (p)", "   D_P (ERROR)", kept, "IDX_T (i)", index_kept})},
           {{"-i", "idx_t"},
            Lines({"IDX_T (i)", "   P_ES (p)", "      D_P (ERROR)", kept, index_kept})}}) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::string db = ibtest::DatabaseFromSql(sql);
    Outcome run = RunOn(db, c.args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, "dropping metadata: \r\n" + c.tree);
    EXPECT_EQ(Catalog(db, kIndices), Names{"IDX_T"});
    EXPECT_EQ(Catalog(db, kProcedures), Names{"P_ES"});
  }
}

TEST(ConstraintRules, UnknownConstraintAndIndexAreReportedAndTheRunGoesOn) {
  std::string db = ibtest::FixtureCopy("mdprune_constraints.sql");
  Outcome run = RunOn(db, {"-c", "nope", "-i", "nope", "-c", "chk_pos"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Lines({"dropping metadata: ", "no constraint NOPE", "no index NOPE",
                            "CHK_POS (c)"}));
  EXPECT_EQ(Catalog(db, kConstraints), (Names{"CHK_IX", "CHK_IX_NOTE", "FK_A_REF", "FK_B_REF",
                                              "FK_C_CODE", "PK_T", "UQ_CODE"}));
}

TEST(ConstraintRules, StarDropsEveryUserConstraintAndIndexAndNoSystemOne) {
  std::string db = ibtest::FixtureCopy("mdprune_constraints.sql");
  Names system_indices = Catalog(db, "select rdb$index_name from rdb$indices "
                                     "where rdb$system_flag = 1 order by 1");
  Outcome run = RunOn(db, {"-c", "*", "-i", "*"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out,
            Lines({"dropping metadata: ", "* (c)", "   CHK_IX (c)", "   CHK_IX_NOTE (c)",
                   "   CHK_POS (c)", "   FK_A_REF (c)", "   FK_B_REF (c)", "   FK_C_CODE (c)",
                   "      P_FK_C (p)", "   PK_T (c)", "   UQ_CODE (c)", "* (i)", "   IDX_A (i)",
                   "      P_PLAN_A (p)", "   IDX_AB (i)", "      P_AB (p)", "   IDX_B (i)",
                   "      P_LOWER (p)", "      IX_BU (t)"}));
  EXPECT_EQ(Catalog(db, kConstraints), Names{});
  EXPECT_EQ(Catalog(db, kIndices), Names{});
  EXPECT_EQ(Catalog(db, kProcedures), (Names{"P_BLOCK", "P_LINE", "P_NULL"}));
  EXPECT_EQ(Catalog(db, "select rdb$index_name from rdb$indices "
                        "where rdb$system_flag = 1 order by 1"),
            system_indices);
  EXPECT_EQ(Catalog(db, "select count(*) from fk_a"), Names{"1"});
}

// Every kind at once on the README's sample database: no user object of
// those kinds is left, and the tables and their rows are intact.
TEST(ConstraintRules, EverythingOfEveryKindOnTheSampleDatabase) {
  std::ifstream file(MDPRUNE_SAMPLE_SQL);
  std::string sql((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(sql.empty());
  std::string db = ibtest::DatabaseFromSql(sql);
  Outcome run = RunOn(db, {"-v", "*", "-p", "*", "-t", "*", "-x", "*", "-f", "*", "-c", "*",
                           "-i", "*"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out.find("cannot"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("failed"), std::string::npos) << run.out;
  for (const char* query : {kViews, kProcedures, kTriggers, kExceptions, kFunctions,
                            kConstraints, kIndices}) {
    EXPECT_EQ(Catalog(db, query), Names{}) << query;
  }
  EXPECT_EQ(Catalog(db, "select count(*) from customers"), Names{"3"});
  EXPECT_EQ(Catalog(db, "select count(*) from orders"), Names{"4"});
  EXPECT_EQ(Catalog(db, "select rdb$relation_name from rdb$relations where "
                        "coalesce(rdb$system_flag, 0) = 0 order by 1"),
            (Names{"CUSTOMERS", "ORDERS"}));
}

}  // namespace
}  // namespace mdprune
