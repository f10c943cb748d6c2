// The ON TRANSACTION COMMIT triggers, read to explain a failed commit or
// prepare. Every run uses them, not only a dry one. It changes nothing.

#ifndef MDPRUNE_DRY_RUN_COMMIT_TRIGGERS_H_
#define MDPRUNE_DRY_RUN_COMMIT_TRIGGERS_H_

#include <exception>
#include <string>
#include <vector>

#include "TIBSQL.h"

namespace mdprune {

// The database's active ON TRANSACTION COMMIT triggers, which fire at the
// run's commit unless -nodbtriggers was given, and the line that explains a
// commit that failed in one of them.
//
// Such a trigger fires even at the commit of the transaction that drops it:
// the server runs the commit triggers before it carries out the drops. When
// the trigger uses an object that the same transaction dropped (an
// exception it raises), it can no longer be loaded and the commit fails
// with the server's message alone, which does not name the trigger.
class CommitTriggers {
 public:
  // No triggers: Explain() gives nothing.
  CommitTriggers() = default;

  // Reads the triggers as `main`'s transaction (active, nothing dropped
  // yet) sees them. Throws EIBError when the query fails.
  void ReadAtStart(ibx::TIBSQL& main);
  // Notes which of them the transaction has dropped: called right before
  // the commit. Does nothing when there are none. Throws EIBError when the
  // query fails.
  void ReadBeforeCommit(ibx::TIBSQL& main);

  // One line that says that `error`, the failure of a commit, came from a
  // commit trigger (the server's message names it, "At trigger 'X'", or
  // says that a request could not be loaded, with commit triggers that the
  // run dropped or, when it dropped none, with any), whether the run
  // dropped it, and that -nodbtriggers leaves the database triggers out.
  // Empty when the error is none of these.
  std::string Explain(const std::exception& error) const;

 private:
  // Trailing blanks removed, as in "At trigger 'X'".
  std::vector<std::string> triggers_;
  std::vector<std::string> dropped_;
};

}  // namespace mdprune

#endif  // MDPRUNE_DRY_RUN_COMMIT_TRIGGERS_H_
