// A NameSet's marks and lookups.

#include "scans/name_set.h"

namespace mdprune {

std::size_t NameSet::Mark(const std::string& name) {
  if (name.empty()) return 0;
  const auto first = static_cast<unsigned char>(name.front());
  const auto last = static_cast<unsigned char>(name.back());
  return (name.size() * 131 + first * 31 + last) % 4096;
}

void NameSet::Insert(const std::string& name) {
  marks_.set(Mark(name));
  names_.insert(name);
}

bool NameSet::Contains(const std::string& name) const {
  return marks_.test(Mark(name)) && names_.count(name) != 0;
}

}  // namespace mdprune
