// What -apply did, for the report: each step with its result, and what
// became of each object that the run dropped. ApplyChange fills it as the
// run goes, so that a run that ends early leaves the steps done so far and
// the one that failed.
#ifndef MDPRUNE_APPLY_APPLY_OUTCOME_H_
#define MDPRUNE_APPLY_APPLY_OUTCOME_H_

#include <string>
#include <vector>

#include "objects/names.h"
#include "objects/object_kind.h"

namespace mdprune {

// One step of the change, in the order the run took them.
struct ApplyStep {
  // One of the step names below.
  std::string name;
  // kDone, kFailed, kSkipped, kRefusedUntilCommitted; kUnfinished while
  // the step runs.
  std::string result;
  // The change's step that failed: the change file's line of its statement.
  int line = 0;
  // A failed step's lines: the server's message for the change and the
  // commit, the lines the run printed for the others.
  std::vector<std::string> message;
};

// One object that the run dropped, in the order of the re-create script.
struct ApplyDependent {
  ObjectName name;  // as the catalog spells it
  ObjectKind kind = 0;
  // One of the verdicts below.
  std::string verdict;
  // The server's message lines, for a verdict of a refusal.
  std::vector<std::string> message;
};

struct ApplyOutcome {
  std::string change_file;
  std::vector<ApplyStep> steps;
  std::vector<ApplyDependent> dependents;

  // An error that the run threw ended it, `message` its lines: the step
  // that was running failed with them, and each dependent that the run
  // left dropped is put back by the rollback, unless `drops_committed`.
  void EndedBy(const std::vector<std::string>& message, bool drops_committed);
};

// The steps' names.
extern const char kStepDrops[];
extern const char kStepChange[];
extern const char kStepCommitDrops[];
extern const char kStepRecreate[];
extern const char kStepCommit[];
extern const char kStepCheck[];
extern const char kStepPrepare[];
extern const char kStepPutBack[];

// The steps' results. A change that the server refuses only until the
// drops are committed is kRefusedUntilCommitted, and runs again after them.
extern const char kDone[];
extern const char kFailed[];
extern const char kSkipped[];
extern const char kUnfinished[];
extern const char kRefusedUntilCommitted[];

// The dependents' verdicts, in the words of the console's lines.
extern const char kDropped[];            // and not back: the re-create script holds it
extern const char kRecreated[];          // and committed, its definition as it was
extern const char kDefinedByTheChange[];  // the change made it; its privileges and comments came back
extern const char kCannotBeRecreated[];  // after the change (the run then puts it back)
extern const char kDiffers[];            // from its definition before the run
extern const char kMissing[];            // after the run
extern const char kPutBack[];            // as it was, after a step failed
extern const char kCannotBePutBack[];    // after a step failed
extern const char kWouldBeRecreated[];   // a dry run's
extern const char kWouldBeDefinedByTheChange[];  // a dry run's
extern const char kNotTried[];           // a dry run's whose change failed

}  // namespace mdprune

#endif  // MDPRUNE_APPLY_APPLY_OUTCOME_H_
