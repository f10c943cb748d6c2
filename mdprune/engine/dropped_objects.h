// The run's record of handled objects, by name and kind. Keys only: whether
// an object went or stayed is the drop engine's to know.

#ifndef MDPRUNE_ENGINE_DROPPED_OBJECTS_H_
#define MDPRUNE_ENGINE_DROPPED_OBJECTS_H_

#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

#include "objects/names.h"
#include "objects/object_kind.h"

namespace mdprune {

// The run-wide record of handled objects: an ordered list of keys
// "NAME=kind" (a column's "TABLE"."COLUMN"=kind, each part quoted),
// looked up without regard to letter case, or exactly when names are exact
// (a dialect-3 database, where "abc" and ABC are two objects).
class DroppedObjects {
 public:
  explicit DroppedObjects(bool exact = false) : exact_(exact) {}

  // The key of an object: its name and its kind, as "%s=%d"; for a column
  // its two parts as quoted identifiers, joined by a ".", so that no two
  // columns share a key.
  static std::string Key(const ObjectName& name, ObjectKind kind);

  bool Contains(const std::string& key) const;
  // Appends `key` (again only if it is not there yet).
  void Add(const std::string& key);
  const std::vector<std::string>& Keys() const { return keys_; }
  // Forgets every key appended after the first `count`: objects whose drop
  // was undone again, which a later request may have to drop after all.
  void TruncateTo(std::size_t count);

 private:
  std::string Folded(const std::string& key) const;

  bool exact_;
  std::vector<std::string> keys_;
  // The keys in their lookup form, for lookups in constant time.
  std::unordered_set<std::string> folded_;
};

}  // namespace mdprune

#endif  // MDPRUNE_ENGINE_DROPPED_OBJECTS_H_
