// The attachments that may hold a lock, named after every refusal for one:
// inside a run that goes on (a drop, -apply's change, re-creates and
// commit), at the run's end, and before a dry run's prepare.

#ifndef MDPRUNE_RUN_LOCK_HOLDERS_H_
#define MDPRUNE_RUN_LOCK_HOLDERS_H_

#include <string>
#include <vector>

#include "EIBError.h"
#include "TIBDatabase.h"
#include "engine/drop_engine.h"
#include "engine/refusal_hook.h"
#include "live/holders.h"

namespace mdprune {

// The line before the attachments that may hold a lock the run met.
extern const char kHoldersHeading[];

// The line that stands for a list of attachments the run printed before.
extern const char kHoldersAsAbove[];

// The objects of `objects` as the monitoring tables name what is compiled:
// a column by its table, a routine, a trigger and a package also by its
// code's type.
std::vector<WatchedObject> Watched(const std::vector<RefusedObject>& objects);
std::vector<WatchedObject> Watched(const std::vector<ExecutedDrop>& drops);

// Names the holders after each refusal for a lock of one run. Owns nothing;
// the database must outlive the hook it makes.
class LockHolders {
 public:
  // The hook for the engine, the put-back and the change on `database`.
  RefusalHook Hook(ibx::TIBDatabase& database);

  // No lines unless `error` is a refusal for a lock (IsLockRefusal). Else
  // kHoldersHeading and the attachments (HolderLines, with the statements
  // that have one of `objects` compiled, the one whose transaction `error`
  // names first, and the line for none), the first time; a list the same
  // as the one printed last, the attachment named first included, is
  // kHoldersAsAbove alone.
  std::vector<std::string> Lines(ibx::TIBDatabase& database, const ibx::EIBError& error,
                                 const std::vector<RefusedObject>& objects);

  // Takes the drops that stand (DropEngine::Executed) as the run's objects
  // for the two calls below.
  void SetDropped(const std::vector<ExecutedDrop>& drops) { dropped_ = Watched(drops); }

  // The lines after the message that ends the run on `error`: none unless
  // it is a refusal for a lock; else the whole list, with the statements
  // that have a dropped object compiled, the one whose transaction `error`
  // names first, and the line for none.
  std::vector<std::string> EndLines(ibx::TIBDatabase& database,
                                    const ibx::EIBError& error) const;

  // Before a dry run's prepare: the other attachments, where the engine
  // tells only those that have a dropped object compiled; nothing when
  // there is none.
  std::vector<std::string> OtherAttachments(ibx::TIBDatabase& database) const;

 private:
  std::vector<std::string> last_;
  std::vector<WatchedObject> dropped_;
};

}  // namespace mdprune

#endif  // MDPRUNE_RUN_LOCK_HOLDERS_H_
