// The whole run: attach, drop what was named, write the script, commit or end
// the dry run, report. The engine, the script and the dry run meet only here.

#ifndef MDPRUNE_RUN_RUN_H_
#define MDPRUNE_RUN_RUN_H_

#include <ostream>

#include "command_line/settings.h"

namespace mdprune {

// The whole run of mdprune on settings read from the command line: the
// usage text when there were no arguments (exit code 1); otherwise attach,
// drop every named object in one transaction, commit (with dry_run: prepare
// and roll back, exit code 0 or 2 by the server's answer), release (exit
// code 0). The drop runs on a thread with a large stack. An error ends the
// run: the connection set is released first (an active transaction is
// committed then, or rolled back if that fails; always rolled back in a dry
// run; a failed commit or commit retaining has rolled it back already, and
// nothing of it is committed), then the message is tried alone on its line
// (exit code 2). Every
// line goes to `out`, ended by CR LF. Returns the exit code; throws only
// when the usage text cannot be written.
//
// The database triggers fire for the run unless no_db_triggers, which the
// server allows only to the database's owner and SYSDBA (anyone else's run
// ends at the attach, exit code 2). When a commit fails in a database
// trigger, a line naming -nodbtriggers follows the message.
int Run(const RunSettings& settings, std::ostream& out);

}  // namespace mdprune

#endif  // MDPRUNE_RUN_RUN_H_
