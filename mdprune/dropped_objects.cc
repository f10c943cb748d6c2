#include "dropped_objects.h"

#include "names.h"

namespace mdprune {

std::string DroppedObjects::Key(const std::string& normalised_name, ObjectKind kind) {
  return normalised_name + "=" + std::to_string(kind);
}

bool DroppedObjects::Contains(const std::string& key) const {
  return folded_.count(LowerCase(key)) != 0;
}

void DroppedObjects::Add(const std::string& key) {
  if (folded_.insert(LowerCase(key)).second) keys_.push_back(key);
}

}  // namespace mdprune
