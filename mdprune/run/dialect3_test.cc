// Dialect-3 databases: every name is dropped as the catalog spells it.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine_facts.h"
#include "fixture_database.h"
#include "test_server.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

using Names = std::vector<std::string>;

const char kFixture[] = "mdprune_dialect3.sql";

const Names kAllViews = {"Abcdefghijklmnopqrstuvwxyz01234", "MIXED,X", "PLAIN_V", "a\"b",
                         "my view", "select", "v;1"};
const Names kAllProcedures = {"*", "LOWERP", "Proc", "lowerp", "plan b", "uses f"};
const Names kAllConstraints = {"C1, DROP NAME", "PK_PLAIN", "UQ_ODD", "fk \"child\"",
                               "pk odd"};
const char kPackageBodies[] =
    "select rdb$package_name from rdb$packages where rdb$valid_body_flag is not null "
    "and coalesce(rdb$system_flag, 0) = 0 order by 1";
const char kColumns[] =
    "select rdb$field_name from rdb$relation_fields where rdb$relation_name = 'my table' "
    "order by 1";

TEST(Dialect3, NamesAreDroppedAsTheCatalogSpellsThem) {
  // One character more than the catalog holds, beginning with the name of a
  // view that exists: cut to the catalog's length, it would name that view.
  const int limit = ibtest::CatalogNameLength();
  const std::string too_long =
      kAllViews[0] + std::string(limit + 1 - kAllViews[0].size(), '5');
  CheckTreeCases(kFixture, 3, {
      // A name typed in double quotes is taken exactly; what depends on it
      // is reached under the names the catalog holds.
      {{"-v", "\"my view\""},
       {"my view (v)", "   v;1 (v)", "      Proc (p)"},
       {{kViews, Without(kAllViews, {"my view", "v;1"})},
        {kProcedures, Without(kAllProcedures, {"Proc"})}}},
      // Typed without quotes, a name is upper-cased as SQL does.
      {{"-v", "plain_v", "\"select\"", "\"a\"\"b\"", "\"Abcdefghijklmnopqrstuvwxyz01234\""},
       {"PLAIN_V (v)", "select (v)", "a\"b (v)", "Abcdefghijklmnopqrstuvwxyz01234 (v)"},
       {{kViews, {"MIXED,X", "my view", "v;1"}}}},
      // A constraint whose name could end a statement early: the column
      // NAME stays.
      {{"-c", "\"C1, DROP NAME\""},
       {"C1, DROP NAME (c)"},
       {{kConstraints, Without(kAllConstraints, {"C1, DROP NAME"})},
        {kColumns, {"ID", "NAME", "odd col"}}}},
      // "lowerp" raises EX1; LOWERP, another procedure, stays.
      {{"-ce", "-x", "ex1"},
       {"EX1 (x)", "   lowerp (p)", "   pkg a (kb)"},
       {{kExceptions, {"EX_STAR", "ex;2"}},
        {kProcedures, Without(kAllProcedures, {"lowerp"})},
        {kPackages, {"pkg a"}},
        {kPackageBodies, {}}}},
      // A procedure named "*", typed in quotes or reached from the catalog,
      // is one procedure, not all of them.
      {{"-p", "\"*\""}, {"* (p)"}, {{kProcedures, Without(kAllProcedures, {"*"})}}},
      {{"-x", "ex_star"},
       {"EX_STAR (x)", "   * (p)"},
       {{kProcedures, Without(kAllProcedures, {"*"})}}},
      // Two indices whose names differ only in letter case.
      {{"-i", "\"idx b\""},
       {"idx b (i)", "   plan b (p)"},
       {{kIndices, {"IDX B", "PK_PLAIN", "UQ_ODD", "fk \"child\"", "pk odd"}}}},
      {{"-f", "\"f n\"", "-t", "\"trg, x\"", "-x", "\"ex;2\""},
       {"f n (f)", "   uses f (p)", "trg, x (t)", "ex;2 (x)"},
       {{kFunctions, {}}, {kTriggers, {}}, {kExceptions, {"EX1", "EX_STAR"}}}},
      // A name longer than the catalog holds gets no statement.
      {{"-v", "\"" + too_long + "\"", "\"no such view\""},
       {too_long + " (v)",
        "cannot drop view \"" + too_long + "\": the name is longer than " +
            std::to_string(limit) + " characters",
        "no view no such view"},
       {{kViews, kAllViews}}},
  });
}

// A name that is not UTF-8, as the catalog holds names, gets no statement
// and no catalog query (the server would end the run with "Malformed
// string"), and the run goes on with the next name. Each invalid name is
// of another kind: a stray byte, a cut sequence, an over-long form, a
// surrogate, a code point above U+10FFFF. The names beyond ASCII that are
// UTF-8 are dropped.
TEST(Dialect3, ANameThatIsNotUtf8IsReportedAndTheRunGoesOn) {
  const std::vector<std::string> invalid = {"V_\xff", "V_\xc3", "V_\xc0\x80",
                                            "V_\xed\xa0\x80", "V_\xf4\x90\x80\x80"};
  std::vector<std::string> args = {"-v", "v_a"};
  std::vector<std::string> tree = {"V_A (v)"};
  for (const std::string& name : invalid) {
    args.push_back(name);
    tree.push_back(name + " (v)");
    tree.push_back("cannot drop view \"" + name + "\": the name is not valid UTF-8");
  }
  args.insert(args.end(), {"\"vue_\xc3\xa9\"", "\"v_\xef\xbf\xbf\"", "\"v_\xf0\x9f\x98\x80\"", "v_b"});
  tree.insert(tree.end(), {"vue_\xc3\xa9 (v)", "v_\xef\xbf\xbf (v)", "v_\xf0\x9f\x98\x80 (v)",
                           "V_B (v)"});
  CheckTreeCases("mdprune_utf8.sql", 3, {{args, tree, {{kViews, {}}}}});
}

// Every kind at once, with and without -ce: nothing of those kinds is left,
// and the tables keep their rows.
TEST(Dialect3, StarOfEveryKindDropsEverything) {
  for (bool commit_each : {false, true}) {
    SCOPED_TRACE(commit_each ? "-ce" : "one transaction");
    std::string db = ibtest::FixtureCopy(kFixture, 3);
    std::vector<std::string> args = {"-v", "*", "-p", "*", "-t", "*", "-x", "*", "-f",
                                     "*", "-k", "*", "-c", "*", "-i", "*"};
    if (commit_each) args.push_back("-ce");
    Outcome run = RunOn(db, args);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(run.out.find("failed"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("cannot"), std::string::npos) << run.out;
    for (const char* query : {kViews, kProcedures, kTriggers, kExceptions, kFunctions,
                              kConstraints, kIndices, kPackages}) {
      EXPECT_EQ(Catalog(db, query), Names{}) << query;
    }
    EXPECT_EQ(Catalog(db, "select count(*) from \"Child\""), Names{"1"});
    EXPECT_EQ(Catalog(db, "select count(*) from \"my table\""), Names{"1"});
  }
}

// Through a server the names reach it as they do embedded.
TEST(Dialect3, QuotedNamesThroughTheServer) {
  ibtest::TestServer& server = ibtest::TestServer::Instance();
  std::string db = server.Dsn(server.NewDatabase(kFixture, 3));
  Outcome run = RunOn(db, {"-user", server.User(), "-password", server.Password(), "-v",
                           "\"my view\"", "-c", "\"C1, DROP NAME\""});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Lines({"dropping metadata: ", "my view (v)", "   v;1 (v)",
                            "      Proc (p)", "C1, DROP NAME (c)"}));
  EXPECT_EQ(Catalog(db, kViews, 0, server.User(), server.Password()),
            Without(kAllViews, {"my view", "v;1"}));
  EXPECT_EQ(Catalog(db, kConstraints, 0, server.User(), server.Password()),
            Without(kAllConstraints, {"C1, DROP NAME"}));
}

}  // namespace
}  // namespace mdprune
