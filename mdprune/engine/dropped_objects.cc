// The keys of handled objects, looked up by the dialect's letter case.

#include "engine/dropped_objects.h"

#include "objects/names.h"

namespace mdprune {

std::string DroppedObjects::Key(const ObjectName& name, ObjectKind kind) {
  const std::string text = name.table.empty()
                               ? name.name
                               : QuoteIdentifier(name.table) + "." + QuoteIdentifier(name.name);
  return text + "=" + std::to_string(kind);
}

std::string DroppedObjects::Folded(const std::string& key) const {
  return exact_ ? key : LowerCase(key);
}

bool DroppedObjects::Contains(const std::string& key) const {
  return folded_.count(Folded(key)) != 0;
}

void DroppedObjects::Add(const std::string& key) {
  if (folded_.insert(Folded(key)).second) keys_.push_back(key);
}

void DroppedObjects::TruncateTo(std::size_t count) {
  while (keys_.size() > count) {
    folded_.erase(Folded(keys_.back()));
    keys_.pop_back();
  }
}

}  // namespace mdprune
