#include "dropped_objects.h"

#include <cctype>

namespace mdprune {
namespace {

std::string Fold(const std::string& key) {
  std::string folded = key;
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded;
}

}  // namespace

std::string DroppedObjects::Key(const std::string& normalised_name, ObjectKind kind) {
  return normalised_name + "=" + std::to_string(kind);
}

bool DroppedObjects::Contains(const std::string& key) const {
  return folded_.count(Fold(key)) != 0;
}

void DroppedObjects::Add(const std::string& key) {
  if (folded_.insert(Fold(key)).second) keys_.push_back(key);
}

}  // namespace mdprune
