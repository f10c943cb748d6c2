#ifndef SELSTAT_SETTINGS_H_
#define SELSTAT_SETTINGS_H_

#include <optional>
#include <string>

namespace selstat {

// The run settings: what the command line asked for, plus where the
// installation keeps the default password. Filled once before the run and
// only read by it.
struct Settings {
  // True when the command line had no arguments at all: the run prints the
  // usage text and touches no database.
  bool NoArguments = false;
  // The scan's error message ("unknown option -x"), empty when the command
  // line was read without error. The run reports it before building
  // anything.
  std::string ScanError;

  // The database to attach, exactly as given; empty when none was named.
  std::string DatabaseName;
  // The value after -user.
  std::string UserName = "sysdba";
  // The value after -password; unset when no -password took a value, and
  // then the installation's default password applies.
  std::optional<std::string> Password;
  // -s: system indices are included.
  bool IncludeSystem = false;
  // -c: a commit retaining follows each index.
  bool CommitEach = false;
  // -u: unique indices are included.
  bool IncludeUnique = false;
  // -nodbtriggers: the database triggers (on connect, on transaction
  // commit, the DDL triggers that SET STATISTICS fires) do not fire for the
  // run. Only the database's owner and SYSDBA may ask for that; anyone
  // else's run ends at the attach.
  bool NoDbTriggers = false;

  // How long a statement waits for a lock that another attachment holds
  // (an index in use) before the server refuses it, in seconds. Without a
  // limit the run would wait for as long as the other attachment lives.
  int LockTimeoutSeconds = 10;

  // The installation's default password file (see default_password.h);
  // empty when the installation configured none.
  std::string PasswordFile;
};

}  // namespace selstat

#endif  // SELSTAT_SETTINGS_H_
