// What the drop engine tells the script that puts back what it drops. The
// engine knows the script only through this.

#ifndef MDPRUNE_ENGINE_DROP_LISTENER_H_
#define MDPRUNE_ENGINE_DROP_LISTENER_H_

#include <cstddef>
#include <string>

#include "objects/names.h"
#include "objects/object_kind.h"

namespace mdprune {

// What the drop engine tells whoever keeps what a run drops (the script
// that puts it back). The engine owns no listener; every call is made
// inside the run's transaction. A call that throws ends the run as any
// other error of the engine does.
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
};

}  // namespace mdprune

#endif  // MDPRUNE_ENGINE_DROP_LISTENER_H_
