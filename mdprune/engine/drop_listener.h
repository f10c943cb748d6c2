// What the drop engine tells the script that puts back what it drops, and
// whoever records the drop tree. The engine knows them only through this.

#ifndef MDPRUNE_ENGINE_DROP_LISTENER_H_
#define MDPRUNE_ENGINE_DROP_LISTENER_H_

#include <cstddef>
#include <string>
#include <vector>

#include "objects/names.h"
#include "objects/object_kind.h"

namespace mdprune {

// How the call of one tree line ended: what DropListener::Finished gets.
struct DropEnd {
  // The object is gone, or will be (see DropEngine::DropObject).
  bool gone = false;
  // The first dependent that stays, as its tree line shows it; empty when
  // none does.
  std::string kept_by;
  // The server's refusal of the object's drop statement: its message lines,
  // codes and SQLSTATE (empty when the client library cannot tell it); no
  // lines when the server refused nothing.
  std::vector<std::string> refusal;
  long sql_code = 0;
  long error_code = 0;
  std::string sql_state;
  // Why the object got no drop statement, as the line that says so; empty
  // when it got one or was kept for another reason.
  std::string no_statement;
};

// What the drop engine tells whoever keeps what a run drops (the script
// that puts it back, the record of the tree). The engine owns no listener;
// every call is made inside the run's transaction. A call that throws ends
// the run as any other error of the engine does.
class DropListener {
 public:
  virtual ~DropListener() = default;

  // The drop statement of an object is about to run: the object and what
  // the server drops with it are still in the catalog. `position` is the
  // number of drop statements that stand before this one.
  virtual void BeforeDrop(const ObjectName& name, ObjectKind kind,
                          std::size_t position) = 0;

  // A refusal or a rollback to a savepoint left only the first `standing`
  // drop statements standing: what came after them is in the catalog again.
  virtual void Undone(std::size_t standing) = 0;

  // A commit is about to make every drop that stands permanent. Throws when
  // what it would make permanent cannot be kept; the commit must not run
  // then.
  virtual void BeforeCommit() = 0;

  // The drop tree reaches an object and prints its line (or would, without
  // -silent), at `depth` (1 for what the command line names). Every call
  // is followed by its Finished, after the calls of the objects below it.
  virtual void Reached(const ObjectName& /*name*/, ObjectKind /*kind*/, int /*depth*/) {}

  // The object of the line in progress depends on an object reached
  // before (handled already, or in progress: a cycle), which gets no line
  // of its own again.
  virtual void ReachedAgain(const ObjectName& /*name*/, ObjectKind /*kind*/) {}

  // The line that Reached began is done.
  virtual void Finished(const ObjectName& /*name*/, ObjectKind /*kind*/,
                        const DropEnd& /*end*/) {}
};

}  // namespace mdprune

#endif  // MDPRUNE_ENGINE_DROP_LISTENER_H_
