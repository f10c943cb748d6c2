// The kept source scans: what they hold, within their budget, and that
// keeping them changes nothing of what a run does.

#include "source_scans.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_database.h"
#include "test_run.h"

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

TEST(SourceScans, RowsAreKeptPerScanAndTable) {
  SourceScans scans(1 << 20);
  EXPECT_EQ(scans.Find(kScanA, "T"), nullptr);
  scans.Keep(kScanA, "T", RowsNamed({"P1", "P2"}));
  scans.Keep(kScanB, "T", RowsNamed({"T1"}));
  scans.Keep(kScanA, "U", RowsNamed({}));
  ASSERT_NE(scans.Find(kScanA, "T"), nullptr);
  EXPECT_EQ(Names(*scans.Find(kScanA, "T")), (std::vector<std::string>{"P1", "P2"}));
  EXPECT_EQ(Names(*scans.Find(kScanB, "T")), (std::vector<std::string>{"T1"}));
  ASSERT_NE(scans.Find(kScanA, "U"), nullptr);
  EXPECT_TRUE(scans.Find(kScanA, "U")->empty());
  EXPECT_EQ(scans.Find(kScanB, "U"), nullptr);
  scans.Clear();
  EXPECT_EQ(scans.Find(kScanA, "T"), nullptr);
}

TEST(SourceScans, KeepingBeyondTheBudgetGivesUpWhatWasKeptButNotWhatIsInUse) {
  SourceScans scans(3000);
  std::shared_ptr<SourceScans::Rows> in_use =
      scans.Keep(kScanA, "T", RowsNamed({"P1", "P2", "P3"}));
  // Well within the budget, so both stay.
  scans.Keep(kScanA, "U", RowsNamed({"Q1"}));
  ASSERT_NE(scans.Find(kScanA, "T"), nullptr);
  // Sources read into the rows count as well.
  (*in_use)[0].upper_source = std::string(2500, 'X');
  (*in_use)[0].read = true;
  scans.Grow((*in_use)[0].upper_source.capacity());
  EXPECT_EQ(scans.Find(kScanA, "T"), nullptr);
  EXPECT_EQ(scans.Find(kScanA, "U"), nullptr);
  EXPECT_EQ(Names(*in_use), (std::vector<std::string>{"P1", "P2", "P3"}));
  EXPECT_EQ((*in_use)[0].upper_source.size(), 2500u);
  // Rows larger than the whole budget are handed back all the same.
  std::shared_ptr<SourceScans::Rows> large =
      scans.Keep(kScanB, "T", SourceScans::Rows(100, SourceScans::Row()));
  EXPECT_EQ(large->size(), 100u);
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
                            "   P_AB (p)", "IDX_B (i)", "   P_LOWER (p)", "   IX_BU (t)",
                            "   CHK_IX (c)"}));
  EXPECT_EQ(Catalog(db, kProcedures), (std::vector<std::string>{"P_FK_C", "P_NULL"}));
}

}  // namespace
}  // namespace mdprune
