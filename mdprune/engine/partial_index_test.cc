// Firebird 5's partial indices: what an index's WHERE condition reads
// (catalog type 37) belongs to the index, as what an expression index reads
// (6) does, and -recreate puts the condition back. Skipped on older engines,
// which have no partial indices.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_facts.h"
#include "fixture_database.h"
#include "metadata_extract.h"
#include "run_program.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

using Names = std::vector<std::string>;

const char kPartialIndices[] =
    "create table t (id integer not null, name varchar(20), qty integer);\n"
    "set term ^;\n"
    "create function f_pos (x integer) returns integer deterministic as\n"
    "begin return sign(x); end^\n"
    "create package pk as begin\n"
    "  function pf (s varchar(20)) returns varchar(20) deterministic;\n"
    "end^\n"
    "create package body pk as begin\n"
    "  function pf (s varchar(20)) returns varchar(20) deterministic as\n"
    "  begin return lower(s); end\n"
    "end^\n"
    "set term ;^\n"
    "create index ix_cond on t (id) where f_pos(qty) > 0;\n"
    "create descending index ix_expr_cond on t computed by (upper(name))\n"
    "  where pk.pf(name) <> 'x';\n"
    "create unique index ix_plain_cond on t (name) WHERE qty is not null;\n"
    "insert into t values (1, 'One', 3);\n"
    "commit;\n";

// Each index with its condition, expression and flags, as the catalog holds
// them.
const char kIndexDefinitions[] =
    "select trim(rdb$index_name) || ' ' || coalesce(rdb$unique_flag, 0) || ' ' || "
    "coalesce(rdb$index_type, 0) || ' ' || coalesce(rdb$expression_source, '-') || ' ' || "
    "coalesce(rdb$condition_source, '-') from rdb$indices "
    "where rdb$index_name starting with 'IX_' order by rdb$index_name";

const char kNoPartialIndices[] = "no partial indices before Firebird 5";

TEST(PartialIndices, WhatAConditionReadsTakesItsIndexAlong) {
  if (ibtest::EngineMajorVersion() < 5) GTEST_SKIP() << kNoPartialIndices;
  struct Case {
    std::vector<std::string> args;
    Names tree;
    Names indices_left;
  };
  const std::vector<Case> cases = {
      {{"-f", "f_pos"}, {"F_POS (f)", "   IX_COND (i)"}, {"IX_EXPR_COND", "IX_PLAIN_COND"}},
      {{"-k", "pk"},
       {"PK (k)", "   PK (kb)", "   IX_EXPR_COND (i)"},
       {"IX_COND", "IX_PLAIN_COND"}},
      {{"-i", "ix_plain_cond"}, {"IX_PLAIN_COND (i)"}, {"IX_COND", "IX_EXPR_COND"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::string db = ibtest::DatabaseFromSql(kPartialIndices);
    Outcome run = RunOn(db, c.args);
    std::string tree = Lines({"dropping metadata: "});
    for (const std::string& line : c.tree) tree += line + "\r\n";
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, tree);
    EXPECT_EQ(Catalog(db, kIndices), c.indices_left);
  }
}

// The dry run gives the real run's verdict: the function goes with the
// index whose condition reads it (and with a computed column that reads it,
// which holds no data), unless a domain's check, which mdprune does not
// drop, reads it too: that keeps the function, and with it the index.
TEST(PartialIndices, TheDryRunKnowsWhatAConditionHolds) {
  if (ibtest::EngineMajorVersion() < 5) GTEST_SKIP() << kNoPartialIndices;
  struct Case {
    std::string more_sql;
    bool kept;
    // The format budget of the table whose computed column the run drops,
    // which the dry run prints before its answer.
    std::string budget;
  };
  for (const Case& c : std::vector<Case>{
           {"", false, ""},
           {"alter table t add qty_sign computed by (f_pos(qty));\ncommit;\n", false,
            "T: 2 of 255 formats used; this run uses 1\r\n"},
           {"create domain d_pos integer check (f_pos(value) >= 0);\ncommit;\n", true, ""},
       }) {
    SCOPED_TRACE(c.more_sql);
    const std::string sql = kPartialIndices + c.more_sql;
    Outcome real = RunOn(ibtest::DatabaseFromSql(sql), {"-f", "f_pos"});
    EXPECT_EQ(real.exit_code, 0) << real.out;
    const bool kept = c.kept;
    EXPECT_EQ(real.out.find("F_POS (f) not dropped: ") != std::string::npos, kept) << real.out;

    const std::string db = ibtest::DatabaseFromSql(sql);
    Outcome dry = RunOn(db, {"-f", "f_pos", "-dryrun"});
    EXPECT_EQ(dry.exit_code, 0) << dry.out;
    EXPECT_EQ(dry.out, real.out + c.budget +
                           "dry run: nothing was changed; the server would commit these drops" +
                           (kept ? "" : " (the drops of indices checked against the "
                                        "dependency catalog)") +
                           "\r\n");
    EXPECT_EQ(Catalog(db, kIndices), (Names{"IX_COND", "IX_EXPR_COND", "IX_PLAIN_COND"}));
  }
}

TEST(PartialIndices, RecreatePutsTheConditionBack) {
  if (ibtest::EngineMajorVersion() < 5) GTEST_SKIP() << kNoPartialIndices;
  const std::string db = ibtest::DatabaseFromSql(kPartialIndices);
  const std::string script = db + ".recreate.sql";
  const Names before = Catalog(db, kIndexDefinitions);
  const std::vector<std::string> extract = ibtest::ExtractMetadata(db);
  Outcome run =
      RunOn(db, {"-recreate", script, "-f", "f_pos", "-k", "pk", "-i", "ix_plain_cond"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(Catalog(db, kIndices), Names{});
  ibtest::ProgramResult replay =
      ibtest::RunProgram(MDPRUNE_ISQL, {"-q", "-bail", "-i", script, db});
  EXPECT_EQ(replay.exit_code, 0) << replay.out << replay.err;
  EXPECT_EQ(replay.err, "");
  EXPECT_EQ(Catalog(db, kIndexDefinitions), before);
  EXPECT_TRUE(ibtest::SameMetadata(extract, ibtest::ExtractMetadata(db)));
}

}  // namespace
}  // namespace mdprune
