#ifndef SELSTAT_RUN_H_
#define SELSTAT_RUN_H_

#include <ostream>

#include "settings.h"

namespace selstat {

// The whole tool after the command line is read. With NoArguments it writes
// the usage text and returns 1 (2 when it cannot be written) without
// touching any database. Otherwise it reports a scan error, or reads the
// default password (unless a password was given), attaches to the database
// (its database triggers firing unless NoDbTriggers, see run.cc),
// recomputes the statistics of every selected index in one transaction and
// commits, writing a progress line at each step; returns 0. On a dialect-3
// database the statistics statements name the indices as quoted
// identifiers. Any error ends the run, a line that cannot be written to
// `out` included: the connection is released first (the open transaction is
// committed, so the indices done so far keep their new statistics), then the
// error's message is written alone on its line, as far as `out` can still
// take it, and 2 is returned. Every line ends with CR LF. Never throws.
int Run(const Settings& settings, std::ostream& out);

}  // namespace selstat

#endif  // SELSTAT_RUN_H_
