#ifndef MDPRUNE_RUN_H_
#define MDPRUNE_RUN_H_

#include <ostream>

#include "settings.h"

namespace mdprune {

// The whole run of mdprune on settings read from the command line: the
// usage text when there were no arguments (exit code 1); otherwise attach,
// drop every named object in one transaction, commit, release (exit code
// 0). An error ends the run: the connection set is released first (an
// active transaction is committed then, or rolled back if that fails), then
// the message is printed alone on its line (exit code 2). Every line goes to
// `out`, ended by CR LF. Returns the exit code.
int Run(const RunSettings& settings, std::ostream& out);

}  // namespace mdprune

#endif  // MDPRUNE_RUN_H_
