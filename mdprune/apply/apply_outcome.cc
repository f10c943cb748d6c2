// The words of -apply's outcome, and the end of a run that an error ended.
#include "apply/apply_outcome.h"

namespace mdprune {

const char kStepDrops[] = "drops";
const char kStepChange[] = "change";
const char kStepCommitDrops[] = "commit of the drops";
const char kStepRecreate[] = "re-create";
const char kStepCommit[] = "commit";
const char kStepCheck[] = "check";
const char kStepPrepare[] = "prepare";
const char kStepPutBack[] = "put back";

const char kDone[] = "done";
const char kFailed[] = "failed";
const char kSkipped[] = "skipped";
const char kUnfinished[] = "unfinished";
const char kRefusedUntilCommitted[] = "refused until the drops are committed";

const char kDropped[] = "dropped";
const char kRecreated[] = "re-created";
const char kDefinedByTheChange[] = "defined by the change";
const char kCannotBeRecreated[] = "cannot be re-created after the change";
const char kDiffers[] = "differs from its definition before the run";
const char kMissing[] = "missing after the run";
const char kPutBack[] = "put back";
const char kCannotBePutBack[] = "cannot be put back";
const char kWouldBeRecreated[] = "would be re-created";
const char kWouldBeDefinedByTheChange[] = "would be defined by the change";
const char kNotTried[] = "not tried";

void ApplyOutcome::EndedBy(const std::vector<std::string>& message, bool drops_committed) {
  for (ApplyStep& step : steps) {
    if (step.result != kUnfinished) continue;
    step.result = kFailed;
    step.message = message;
  }
  // The transaction's rollback on release undoes every drop that was not
  // committed; a committed one stays until the re-create script runs.
  if (drops_committed) return;
  for (ApplyDependent& dependent : dependents) {
    if (dependent.verdict == kDropped) dependent.verdict = kPutBack;
  }
}

}  // namespace mdprune
