// The holders named once for each list the refusals of a run meet.

#include "run/lock_holders.h"

namespace mdprune {

const char kHoldersHeading[] = "the other attachments, one of which may hold it:";
const char kHoldersAsAbove[] =
    "the other attachments, one of which may hold it, are those listed above";

namespace {

WatchedObject WatchedOne(const ObjectName& name, ObjectKind kind) {
  // A column's drop is its table's change: what has the table compiled
  // holds it.
  if (IsColumnKind(kind)) return {name.table, 0};
  switch (kind) {
    case kTrigger: return {name.name, 2};
    case kProcedure: return {name.name, 5};
    case kFunction: return {name.name, 15};
    case kPackage:
    case kPackageBody: return {name.name, 18};
    default: return {name.name, 0};
  }
}

}  // namespace

std::vector<WatchedObject> Watched(const std::vector<RefusedObject>& objects) {
  std::vector<WatchedObject> watched;
  for (const RefusedObject& object : objects) {
    watched.push_back(WatchedOne(object.name, object.kind));
  }
  return watched;
}

std::vector<WatchedObject> Watched(const std::vector<ExecutedDrop>& drops) {
  std::vector<WatchedObject> watched;
  for (const ExecutedDrop& drop : drops) watched.push_back(WatchedOne(drop.name, drop.kind));
  return watched;
}

RefusalHook LockHolders::Hook(ibx::TIBDatabase& database) {
  return [this, &database](const ibx::EIBError& error,
                           const std::vector<RefusedObject>& objects) {
    return Lines(database, error, objects);
  };
}

std::vector<std::string> LockHolders::Lines(ibx::TIBDatabase& database,
                                            const ibx::EIBError& error,
                                            const std::vector<RefusedObject>& objects) {
  if (!IsLockRefusal(error)) return {};
  HolderQuery query;
  query.heading = kHoldersHeading;
  query.when_none = true;
  query.objects = Watched(objects);
  query.named_transaction = NamedTransaction(error);
  std::vector<std::string> lines = HolderLines(database, query);
  // A run that many refusals meet, each for the same attachments, would
  // print the same list again and again.
  if (lines == last_) return {kHoldersAsAbove};
  last_ = lines;
  return lines;
}

std::vector<std::string> LockHolders::EndLines(ibx::TIBDatabase& database,
                                               const ibx::EIBError& error) const {
  if (!IsLockRefusal(error)) return {};
  HolderQuery query;
  query.heading = kHoldersHeading;
  query.when_none = true;
  query.objects = dropped_;
  query.named_transaction = NamedTransaction(error);
  return HolderLines(database, query);
}

std::vector<std::string> LockHolders::OtherAttachments(ibx::TIBDatabase& database) const {
  HolderQuery query;
  query.heading = "other attachments, which may hold what the run drops:";
  query.objects = dropped_;
  query.only_compiled = true;
  return HolderLines(database, query);
}

}  // namespace mdprune
