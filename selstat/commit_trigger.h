#ifndef SELSTAT_COMMIT_TRIGGER_H_
#define SELSTAT_COMMIT_TRIGGER_H_

#include <string>

#include "TIBTransaction.h"

namespace selstat {

// The line that explains the server's message `message` of a failed commit
// when the message names the trigger that failed ("At trigger 'X' line:
// ..."): at a commit only the database's ON TRANSACTION COMMIT triggers run,
// and -nodbtriggers leaves them out. Empty when the message names none.
std::string CommitTriggerLine(const std::string& message);

// Commits `transaction`, retaining it when `retaining`. Throws the layer's
// EIBError when the commit fails, or, when the failure came from a commit
// trigger, std::runtime_error with the server's message and the line of
// CommitTriggerLine after it. The transaction stays active after a failure,
// as the layer leaves it.
void Commit(ibx::TIBTransaction& transaction, bool retaining);

}  // namespace selstat

#endif  // SELSTAT_COMMIT_TRIGGER_H_
