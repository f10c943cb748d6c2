// The end of -apply's outcome when an error that is no answer of the
// server's ends the run: the step it ended fails with the error's lines,
// and the rollback puts back what the run left dropped, unless the drops
// were committed before.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apply/apply_outcome.h"

namespace mdprune {
namespace {

TEST(ApplyOutcome, AnErrorFailsTheStepItEndedAndSettlesWhatTheRollbackPutsBack) {
  struct Case {
    std::string what;
    bool drops_committed;
    std::vector<std::string> verdicts;  // of the dependents afterwards
  };
  const std::vector<Case> cases = {
      {"drops not committed", false, {kPutBack, kCannotBeRecreated, kRecreated}},
      {"drops committed", true, {kDropped, kCannotBeRecreated, kRecreated}},
  };
  const std::vector<std::string> message = {"connection lost to database"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ApplyOutcome outcome;
    outcome.steps = {{kStepDrops, kDone, 0, {}},
                     {kStepChange, kDone, 0, {}},
                     {kStepRecreate, kUnfinished, 0, {}}};
    outcome.dependents = {{ObjectName("V"), 0, kDropped, {}},
                          {ObjectName("P"), 0, kCannotBeRecreated, {"refused"}},
                          {ObjectName("W"), 0, kRecreated, {}}};
    outcome.EndedBy(message, c.drops_committed);
    ASSERT_EQ(outcome.steps.size(), 3u);
    EXPECT_EQ(outcome.steps[0].result, kDone);
    EXPECT_TRUE(outcome.steps[0].message.empty());
    EXPECT_EQ(outcome.steps[1].result, kDone);
    EXPECT_EQ(outcome.steps[2].result, kFailed);
    EXPECT_EQ(outcome.steps[2].message, message);
    std::vector<std::string> verdicts;
    for (const ApplyDependent& dependent : outcome.dependents) {
      verdicts.push_back(dependent.verdict);
    }
    EXPECT_EQ(verdicts, c.verdicts);
    EXPECT_EQ(outcome.dependents[1].message, std::vector<std::string>{"refused"});
  }
}

}  // namespace
}  // namespace mdprune
