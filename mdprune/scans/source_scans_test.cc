// The kept source scans: what they hold, within their budget, and that
// keeping them changes nothing of what a run does.

#include "scans/source_scans.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_database.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

const char kScanA[] = "scan a";
const char kScanB[] = "scan b";

SourceScans::Rows RowsNamed(std::initializer_list<std::string> names) {
  SourceScans::Rows rows;
  for (const std::string& name : names) {
    SourceScans::Row row;
    row.name = name;
    row.kind = kProcedure;
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> Names(const SourceScans::Rows& rows) {
  std::vector<std::string> names;
  for (const SourceScans::Row& row : rows) names.push_back(row.name);
  return names;
}

TEST(SourceScans, RowsAreKeptPerScanAndTableUntilForgotten) {
  SourceScans scans;
  EXPECT_EQ(scans.Find(kScanA, "T"), nullptr);
  scans.Keep(kScanA, "T", RowsNamed({"P1", "P2"}), 1);
  scans.Keep(kScanB, "T", RowsNamed({"T1"}), 2);
  std::shared_ptr<const SourceScans::Rows> in_use =
      scans.Keep(kScanA, "U", RowsNamed({"Q1"}), 3);
  ASSERT_NE(scans.Find(kScanA, "T"), nullptr);
  EXPECT_EQ(Names(*scans.Find(kScanA, "T")), (std::vector<std::string>{"P1", "P2"}));
  EXPECT_EQ(Names(*scans.Find(kScanB, "T")), (std::vector<std::string>{"T1"}));
  EXPECT_EQ(scans.Find(kScanB, "U"), nullptr);
  // Rows read after a reading are given up; the others and rows in use
  // stay.
  scans.Forget(2);
  EXPECT_EQ(scans.Find(kScanA, "U"), nullptr);
  EXPECT_EQ(Names(*in_use), (std::vector<std::string>{"Q1"}));
  ASSERT_NE(scans.Find(kScanB, "T"), nullptr);
  scans.Forget(0);
  EXPECT_EQ(scans.Find(kScanA, "T"), nullptr);
  EXPECT_EQ(scans.Find(kScanB, "T"), nullptr);
}

TEST(SourceScans, NamesAreKeptPerSource) {
  SourceScans scans;
  EXPECT_EQ(scans.NamesOf("pP1"), nullptr);
  scans.KeepNames("pP1", {"IDX_A", "IDX_B"});
  scans.KeepNames("tP1", {});
  ASSERT_NE(scans.NamesOf("pP1"), nullptr);
  EXPECT_EQ(scans.NamesOf("pP1")->count("IDX_A"), 1u);
  EXPECT_EQ(scans.NamesOf("pP1")->count("IDX_C"), 0u);
  ASSERT_NE(scans.NamesOf("tP1"), nullptr);
  EXPECT_TRUE(scans.NamesOf("tP1")->empty());
  // Forgetting rows never forgets what a source refers to.
  scans.Forget(0);
  EXPECT_NE(scans.NamesOf("pP1"), nullptr);
}

struct Case {
  std::string fixture;
  std::vector<std::string> args;
};

// The same indices and constraints dropped with -ce, where every scan asks
// the server, and without it, where the scans of a table are kept: the
// drop tree and what is left must be the same.
TEST(SourceScans, KeptScansDropWhatScansAskedAgainDrop) {
  const std::vector<Case> cases = {
      {"mdprune_constraints.sql", {"-i", "idx_b", "-i", "idx_a", "-i", "idx_ab"}},
      {"mdprune_constraints.sql", {"-i", "*", "-c", "*"}},
      {"mdprune_constraints.sql", {"-c", "uq_code", "-c", "pk_t", "-i", "idx_b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture + " " + ::testing::PrintToString(c.args));
    std::string kept_db = ibtest::FixtureCopy(c.fixture);
    std::string asked_db = ibtest::FixtureCopy(c.fixture);
    Outcome kept = RunOn(kept_db, c.args);
    std::vector<std::string> asked_args = c.args;
    asked_args.push_back("-ce");
    Outcome asked = RunOn(asked_db, asked_args);
    EXPECT_EQ(kept.exit_code, 0);
    EXPECT_EQ(asked.exit_code, 0);
    EXPECT_EQ(kept.out, asked.out);
    for (const char* query : {kProcedures, kTriggers, kConstraints, kIndices}) {
      EXPECT_EQ(Catalog(kept_db, query), Catalog(asked_db, query)) << query;
    }
  }
}

TEST(SourceScans, AnIndexNamedOnlyInALaterSourceIsFoundInTheKeptRows) {
  std::string db = ibtest::FixtureCopy("mdprune_constraints.sql");
  // The first scan of IX reads every source on it; the second must search
  // them again for its own name, not give the first one's answer.
  Outcome run = RunOn(db, {"-i", "idx_a", "-i", "idx_b"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Lines({"dropping metadata: ", "IDX_A (i)", "   P_PLAN_A (p)",
                            "IDX_B (i)", "   P_LOWER (p)", "   IX_BU (t)", "   CHK_IX (c)"}));
  EXPECT_EQ(Catalog(db, kProcedures),
            (std::vector<std::string>{"P_AB", "P_BLOCK", "P_FK_C", "P_LINE", "P_NULL"}));
}

}  // namespace
}  // namespace mdprune
