// The trial of a re-create script before the commit that makes its drops
// permanent: every definition run once inside the run's transaction, under
// a savepoint that undoes them all. It changes nothing that stays.
#ifndef MDPRUNE_RECREATE_SCRIPT_TRIAL_H_
#define MDPRUNE_RECREATE_SCRIPT_TRIAL_H_

#include <vector>

#include "TIBSQL.h"
#include "recreate/put_back.h"
#include "recreate/recreate_script.h"

namespace mdprune {

// Runs every statement of `script` in `main`'s transaction (active, after
// the drops) as PutBack does, then rolls back to a savepoint set before
// them: the transaction holds the drops alone again. Returns the objects
// whose definitions the server refused, with its messages: a definition
// that no longer compiles (a procedure whose stored source reads outputs
// that another has lost since) cannot be put back by the script either.
// Throws EIBError when what fails is no refusal (the connection lost, a
// savepoint refused); the transaction's state is then unknown.
std::vector<PutBackFailure> TryDefinitions(ibx::TIBSQL& main, const RecreateScript& script);

}  // namespace mdprune

#endif  // MDPRUNE_RECREATE_SCRIPT_TRIAL_H_
