// The end of a dry run: prepare, roll back, and say whether the server would
// commit. It never commits; a transaction it may leave in limbo is named.

#ifndef MDPRUNE_DRY_RUN_DRY_RUN_H_
#define MDPRUNE_DRY_RUN_DRY_RUN_H_

#include <functional>
#include <string>
#include <vector>

#include "TIBSQL.h"
#include "command_line/console.h"
#include "command_line/settings.h"
#include "dry_run/catalog_checks.h"
#include "dry_run/commit_triggers.h"
#include "dry_run/dry_run_refusal.h"
#include "engine/drop_engine.h"
#include "objects/names.h"

namespace mdprune {

// The end of a dry run: instead of the commit, the server is asked whether
// it would commit the drops, and everything is rolled back.
//
// The question is asked by preparing the transaction (the first phase of a
// two-phase commit), which runs the checks the server defers to the commit,
// and rolling it back. Firebird 3 frees an index's pages when it prepares
// the drop of an index (or of a constraint, with its index), and a rollback
// after that restores the index in the catalog but not its pages: the index
// would be left empty and its constraint unenforced. So when the run
// dropped indices, their drops are undone first (rolled back to a savepoint
// set at the start), the other drop statements are run again and only they
// are prepared; what the server checks at commit for an index (that nothing
// still uses it in a plan) is checked against the dependency catalog
// instead. An index put back still holds what its expression names (a
// function, a package's function, and what those call in turn): the drops
// of such objects would be refused because of the index alone, which the
// real run drops with them. They are left out of the prepared set too, and
// what the server checks at commit for them (that nothing else still uses
// them) is checked against the dependency catalog as for an index.
//
// After the rollback the server is asked, on the run's connection or, when
// that is lost, on a new one, whether the transaction is left prepared: the
// client library may report a rollback as done that never reached the
// server.
class DryRun {
 public:
  // The last line after an error that ended a dry run before its end.
  static const char kEndedEarly[];

  // Sets the savepoint to which index drops are undone. `main`'s transaction
  // must be active; `main`, `names` and `console` must outlive this. `hook`
  // (for tests; may be empty) is called at each DryRunStage.
  DryRun(ibx::TIBSQL& main, const NameRules& names, Console& console,
         std::function<void(DryRunStage)> hook = nullptr);

  // Asks the server and rolls everything back, as described above; prints
  // the server's refusal, if any, and one last line that begins "dry run:".
  // Returns 0 when the server would commit the drops and the transaction is
  // known not to be left prepared, 2 otherwise: the server would not
  // commit, the connection was lost before it answered, or the transaction
  // is (or may be) left in limbo, which the last line then says with the
  // transaction's number and the gfix command that resolves it. A
  // termination signal cannot end the process between the prepare and the
  // rollback. A refusal that came from a commit trigger (which fires at the
  // prepare as at a commit) gets the line of `commit_triggers` after the
  // server's message. Throws EIBError when a query before the prepare
  // fails.
  int Finish(const std::vector<ExecutedDrop>& executed, bool commit_each_given,
             const CommitTriggers& commit_triggers);

  // After Finish: whether the server answered that it would not commit the
  // drops (a real run's commit would have been refused), as opposed to
  // would commit, or gave no answer.
  bool Refused() const { return refused_; }

  // After Finish returned 2: what it printed for it (the lines before the
  // last one, the codes of the first error among them) and its last line.
  // Null after it returned 0, and before it returned.
  const DryRunRefusal* Reasons() const { return said_no_ ? &said_ : nullptr; }

  // What the report keeps of a dry run that an error ended before its end:
  // the error's `message` lines and the last line kEndedEarly, without
  // codes (the report has them from the error).
  static DryRunRefusal EndedEarly(const std::vector<std::string>& message);

 private:
  enum class Limbo { kNotLeft, kLeft, kUnknown };
  // How the prepare and the rollback after it went.
  struct Ending {
    // The server refused the prepare, or gave no answer.
    bool refused = false;
    // False when the connection was lost before the server answered.
    bool answered = true;
    // The transaction may be prepared: the prepare went through, or got no
    // answer.
    bool prepared = true;
    // False when the rollback failed on a connection that still answers.
    bool rolled_back = true;
  };

  // Checks against the catalog what the prepare cannot check, undoes every
  // drop and runs again those that can be prepared (see above). Returns
  // false when a check or a drop run again says the server would refuse.
  bool PutIndicesBack(const std::vector<ExecutedDrop>& executed);
  // Prepares and rolls back, termination signals held in between; prints
  // the server's messages. Never throws EIBError.
  Ending PrepareAndRollBack(const CommitTriggers& commit_triggers);

  // Prints `line`, or the lines of `error`'s message, and keeps them for
  // Reasons(); the first error with a code gives its codes.
  void Say(const std::string& line);
  void Say(const ibx::EIBError& error);
  // Prints the last line, keeps it, and returns `exit_code`.
  int End(const std::string& line, int exit_code);

  // Whether transaction `number` is left prepared, by the server's list.
  Limbo LimboState(long long number);
  void Execute(const std::string& text);

  ibx::TIBSQL& main_;
  Console& console_;
  std::function<void(DryRunStage)> hook_;
  // Runs the savepoint and the drop statements again.
  ibx::TIBSQL sql_;
  // What is checked against the catalog instead of at the prepare.
  CatalogChecks checks_;
  bool refused_ = false;
  // What Finish printed, for Reasons().
  DryRunRefusal said_;
  bool said_no_ = false;
};

}  // namespace mdprune

#endif  // MDPRUNE_DRY_RUN_DRY_RUN_H_
