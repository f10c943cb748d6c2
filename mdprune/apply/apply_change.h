// -apply: the order of a change's steps once the drops are done: the
// change, the re-creates, the commit and the check of what came back, or,
// when any step fails, the database put back as it was. It drops nothing
// itself and never decides what depends on what: the engine did that.
#ifndef MDPRUNE_APPLY_APPLY_CHANGE_H_
#define MDPRUNE_APPLY_APPLY_CHANGE_H_

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "TIBSQL.h"
#include "TIBStatementPool.h"
#include "apply/apply_outcome.h"
#include "apply/change_file.h"
#include "recreate/put_back.h"
#include "command_line/console.h"
#include "command_line/settings.h"
#include "dry_run/commit_triggers.h"
#include "dry_run/dry_run.h"
#include "engine/drop_engine.h"
#include "engine/refusal_hook.h"
#include "objects/names.h"
#include "recreate/definition_reader.h"
#include "recreate/recreate_script.h"

namespace mdprune {

// Makes the change between the drops and the re-creates. Everything it is
// given must outlive it; nothing is owned. `main`'s transaction is active
// and holds the drops, whose definitions `script` holds and has written to
// its file.
class ApplyChange {
 public:
  ApplyChange(ibx::TIBSQL& main, const NameRules& names, Console& console,
              RecreateScript& script, DefinitionReader& reader,
              const std::string& change_file, const std::vector<ChangeFile::Statement>& change);

  // Runs the change's statements, then re-creates every dropped object
  // that the change did not define itself (of one that it did, only the
  // privileges and the comments it left out), each object under a
  // savepoint. When all passed: commits, reads the re-created definitions
  // back, compares them with those read before the drops and prints one
  // summary line; returns 0, or 1 when a definition came back otherwise
  // (each named). When a step failed: prints each failure on a line of its
  // own, puts the database back as it was, checks it, says so on the last
  // line and returns 2.
  //
  // Where the server refuses the change only because the drops are not
  // committed yet (a column's rename in the transaction that dropped what
  // used it), the drops are committed first, the line says so, and the
  // change runs in a transaction of its own; should it fail there, the
  // dropped objects are re-created and committed, which puts the database
  // back. Throws on what is no answer of the server's (the connection
  // lost): the transaction is then rolled back, and the script's file, on
  // disk before any commit, puts back what a commit made permanent.
  int Run(CommitTriggers& commit_triggers);

  // The same as a dry run (`dry_run` must have been made at the run's
  // start): the drops, the change and the re-creates in the one
  // transaction, which is then prepared and rolled back (only rolled back
  // when indices were dropped: see DryRun). Returns 0 when the real run
  // would pass, 2 when not.
  int DryRunFinish(DryRun& dry_run, const std::vector<ExecutedDrop>& executed,
                   CommitTriggers& commit_triggers);

  // Asks `hook` after each refusal of the change, of a re-create and of the
  // commit, and prints the lines it returns after the server's message:
  // for a re-create with its object, else with every dropped object.
  void SetRefusalHook(RefusalHook hook) { refusal_hook_ = std::move(hook); }

  // Whether Run committed the drops before the change (see Run): after an
  // error that Run threw, the database is then without them until the
  // re-create script runs.
  bool DropsCommitted() const { return drops_committed_; }

  // Whether an error that is no refusal (a lost connection) ended Run
  // inside the commit of the drops ahead of the change, which the server
  // may then have made or not.
  bool DropsCommitInDoubt() const { return drops_commit_in_doubt_; }

  // Where Run was with the change's own commit when an error ended it:
  // not reached (or refused: nothing of the change stands), sent without
  // an answer (the connection lost: the server may have committed it), or
  // done (only the check after it was left).
  enum class ChangeCommit { kNotMade, kInDoubt, kMade };
  ChangeCommit ChangeCommitState() const { return change_commit_; }

  // For tests: called right before the change's commit and right after it.
  void SetHook(std::function<void(ApplyStage)> hook) { stage_hook_ = std::move(hook); }

  // The steps so far and what became of each dropped object, whatever
  // ended the run (see ApplyOutcome::EndedBy for an error that Run threw).
  const ApplyOutcome& Outcome() const { return outcome_; }

  // The last line of a run that an error ended before any commit: the
  // rollback left the database as it was.
  static const char kNothingChanged[];

 private:
  // How the change's statements went.
  struct ChangeOutcome {
    bool passed = true;
    // The statement that failed, and the server's message.
    int line = 0;
    std::vector<std::string> message;  // its lines
    // The server refused it because of a dropped object whose dependency
    // rows go only at the commit.
    bool waits_for_commit = false;
  };

  void Execute(const std::string& text);
  // Runs the change under a savepoint; a statement that fails rolls the
  // change back to it. Throws on what is no refusal.
  ChangeOutcome RunChange();
  // What to put back of each record: all of it, unless an object of the
  // same kind and name stands now (the change made it).
  std::vector<PutBack::Part> Parts();
  bool Exists(const ObjectName& name, ObjectKind kind);
  // True when any object of the name `name` stands in the catalog, as the
  // transaction sees it.
  bool Stands(const std::string& name);
  // True when the comment statement of record `record` is on a part that
  // has no comment now.
  bool CommentMissing(std::size_t record, const ScriptStatement& comment);
  // Prints the lines of the put-back's failures, gives each its
  // dependent's verdict, and returns the lines.
  std::vector<std::string> ReportFailures(const std::vector<PutBackFailure>& failures,
                                          bool after_change);
  // Reads again the definitions of the records whose part is kAll and
  // prints a line for each that is missing or differs from the one read
  // before its drop, which its dependent's verdict says. Returns the lines.
  std::vector<std::string> CheckDefinitions(const std::vector<PutBack::Part>& parts);
  // Puts everything back after a failure (after the drops' commit, from
  // the definitions, on a new attachment) and returns 2.
  int PutBackAfterFailure();
  std::string Tree(std::size_t record) const;
  // The lines `refusal_hook_` adds after `error`, about every dropped object.
  std::vector<std::string> HookLines(const ibx::EIBError& error) const;
  // `lead` followed by the first line of `message`, then its other lines;
  // returns the lines printed.
  std::vector<std::string> Say(const std::string& lead, const std::vector<std::string>& message);
  // A line printed, added to `lines`.
  void Print(const std::string& line, std::vector<std::string>& lines);
  // The outcome's steps: `name` begins; the step that runs ends with
  // `result`; the steps of `names` are not taken.
  void Begin(const char* name);
  void End(const char* result, std::vector<std::string> message = {}, int line = 0);
  void Skip(std::initializer_list<const char*> names);
  // Gives every dependent whose verdict is `from` the verdict `to`.
  void Settle(const char* from, const char* to);
  // The verdicts of a change's re-creates that passed, by their parts.
  void Recreated(const std::vector<PutBack::Part>& parts, const char* all, const char* defined);

  ibx::TIBSQL& main_;
  const NameRules& names_;
  Console& console_;
  RecreateScript& script_;
  DefinitionReader& reader_;
  std::string change_file_;
  const std::vector<ChangeFile::Statement>& change_;
  ibx::TIBSQL ddl_;
  // The existence queries, each prepared once.
  ibx::TIBStatementPool queries_;
  // The objects the change made, as it left them (for their comments).
  std::map<std::size_t, Definition> defined_now_;
  bool drops_committed_ = false;
  bool drops_commit_in_doubt_ = false;
  ChangeCommit change_commit_ = ChangeCommit::kNotMade;
  std::function<void(ApplyStage)> stage_hook_;
  RefusalHook refusal_hook_;
  ApplyOutcome outcome_;
};

}  // namespace mdprune

#endif  // MDPRUNE_APPLY_APPLY_CHANGE_H_
