#ifndef MDPRUNE_DROPPED_OBJECTS_H_
#define MDPRUNE_DROPPED_OBJECTS_H_

#include <string>
#include <unordered_set>
#include <vector>

#include "object_kind.h"

namespace mdprune {

// The run-wide record of handled objects: an ordered list of keys
// "NAME=kind", only ever appended to, looked up without regard to letter
// case.
class DroppedObjects {
 public:
  // The key of an object: its normalised name and its kind, as "%s=%d".
  static std::string Key(const std::string& normalised_name, ObjectKind kind);

  bool Contains(const std::string& key) const;
  // Appends `key` (again only if it is not there yet).
  void Add(const std::string& key);
  const std::vector<std::string>& Keys() const { return keys_; }

 private:
  std::vector<std::string> keys_;
  // The keys folded to lower case, for lookups in constant time.
  std::unordered_set<std::string> folded_;
};

}  // namespace mdprune

#endif  // MDPRUNE_DROPPED_OBJECTS_H_
