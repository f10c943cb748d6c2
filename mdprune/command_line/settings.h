// The run settings: filled from the command line, read by the run. Plain
// data; nothing here checks them.

#ifndef MDPRUNE_COMMAND_LINE_SETTINGS_H_
#define MDPRUNE_COMMAND_LINE_SETTINGS_H_

#include <functional>
#include <string>
#include <vector>

#include "objects/object_kind.h"

namespace mdprune {

// One name of an object list on the command line, with the list's kind.
struct ObjectRequest {
  std::string name;  // as typed
  ObjectKind kind;
};

// The longest wait that -wait takes, in seconds (a little over nine hours).
// A larger value is refused rather than trusted to every engine's lock
// manager, which has kept a lock wait in a 16-bit count of seconds.
constexpr int kMaxWaitSeconds = 32767;

// The moments of a dry run's end at which a test may step in.
enum class DryRunStage { kBeforePrepare, kAfterPrepare };

// The moments around -apply's commit of the change at which a test may
// step in.
enum class ApplyStage { kBeforeDropsCommit, kBeforeChangeCommit, kAfterChangeCommit };

// The run settings, filled from the command line and read by the run.
struct RunSettings {
  // No arguments at all: the run prints the usage text.
  bool no_arguments = false;
  std::string database_name;
  std::string user_name = "sysdba";
  // The value of -password; used only when password_given is set.
  std::string password;
  bool password_given = false;
  bool silent = false;
  bool commit_each = false;
  // -dryrun: the transaction is prepared and rolled back instead of
  // committed; nothing is committed before either.
  bool dry_run = false;
  // -nodbtriggers: the database triggers (on connect, on transaction
  // commit, the DDL triggers) do not fire for the run. Only the database's
  // owner and SYSDBA may ask for that; anyone else's run ends at the attach.
  bool no_db_triggers = false;
  // -recreate: the file that receives the script re-creating what the run
  // drops; empty without the option. Taken unchanged.
  std::string recreate_file;
  bool recreate_given = false;
  // -apply: the file that holds the change to make between the drops and
  // the re-creates; empty without the option. Taken unchanged.
  std::string apply_file;
  bool apply_given = false;
  // -report: the file that receives the run's report (JSON); -graph: the
  // file that receives the drop tree as a DOT graph. Empty without the
  // option. Taken unchanged.
  std::string report_file;
  bool report_given = false;
  std::string graph_file;
  bool graph_given = false;
  // The objects named on the command line stay: only what depends on them
  // is dropped (their tree lines run no statement). Set with -apply.
  bool keep_targets = false;
  // The whole command line, "mdprune ..." with the password masked, for the
  // script's header.
  std::string command_line;
  // Every name of every object list, in command-line order.
  std::vector<ObjectRequest> objects;
  // How long the run waits for a lock that another attachment holds (an
  // object in use, a row another transaction changed) before the server
  // refuses the drop, the commit or the change, in seconds: -wait, at most
  // kMaxWaitSeconds. 0 waits not at all. Without a limit the run would
  // wait for as long as the other attachment lives.
  int lock_timeout_seconds = 10;
  // The message for a -wait whose value is no number of seconds in range,
  // or has none; empty when -wait was right or not given. The run ends with
  // it before it attaches.
  std::string wait_error;
  // The installation's default password file, read when no -password was
  // given.
  std::string password_file;
  // For tests: read every source scan live, as with -ce, without -ce.
  bool live_catalog_reads = false;
  // For tests: called by a dry run right before the prepare and right after
  // it (before the rollback), to lose the server there.
  std::function<void(DryRunStage)> dry_run_hook;
  // For tests: called by -apply right before a commit of the drops ahead of
  // the change, right before the commit of the change and right after it
  // (before the check), to lose the server there.
  std::function<void(ApplyStage)> apply_hook;
};

}  // namespace mdprune

#endif  // MDPRUNE_COMMAND_LINE_SETTINGS_H_
