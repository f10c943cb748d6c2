// Why a dry run's end said no: the lines it printed before its last one,
// the codes of the error among them, and the last line. For the report;
// it includes nothing of the run, so that report/ may hold it.

#ifndef MDPRUNE_DRY_RUN_DRY_RUN_REFUSAL_H_
#define MDPRUNE_DRY_RUN_DRY_RUN_REFUSAL_H_

#include <string>
#include <vector>

namespace mdprune {

// What a dry run printed when it did not say that the server would commit:
// the server would not, the run could not tell (the connection lost before
// the answer, a transaction left or maybe left in limbo), or an error
// ended the run before the server was asked. The texts are as given to the
// console, before its ConsoleForm.
struct DryRunRefusal {
  // The lines printed before the last one, in order: the server's message
  // (of the prepare, of a drop run again, of the rollback), the commit
  // trigger's line, the catalog checks' lines "dry run: ... is still used
  // by ...", or the message of the error that ended the run. Empty when
  // the last line says it all.
  std::vector<std::string> message;
  // Whether an error of the server (or of the client library) is among
  // them; then the codes of the first: its SQLCODE, first error code and
  // SQLSTATE ("" when the library cannot tell it).
  bool has_error = false;
  long sql_code = 0;
  long error_code = 0;
  std::string sql_state;
  // The last line, which begins "dry run:".
  std::string last_line;
};

}  // namespace mdprune

#endif  // MDPRUNE_DRY_RUN_DRY_RUN_REFUSAL_H_
