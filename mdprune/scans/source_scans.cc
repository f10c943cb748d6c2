// Scan rows and the names found in sources: kept, found and forgotten.

#include "scans/source_scans.h"

namespace mdprune {

std::shared_ptr<const SourceScans::Rows> SourceScans::Find(
    const char* scan, const std::string& table) const {
  auto found = kept_.find({scan, table});
  return found == kept_.end() ? nullptr : found->second.rows;
}

std::shared_ptr<const SourceScans::Rows> SourceScans::Keep(const char* scan,
                                                           const std::string& table,
                                                           Rows rows,
                                                           std::uint64_t reading) {
  Kept& kept = kept_[{scan, table}];
  kept.rows = std::make_shared<const Rows>(std::move(rows));
  kept.reading = reading;
  return kept.rows;
}

void SourceScans::Forget(std::uint64_t reading) {
  for (auto it = kept_.begin(); it != kept_.end();) {
    it = it->second.reading > reading ? kept_.erase(it) : std::next(it);
  }
}

const std::unordered_set<std::string>* SourceScans::NamesOf(
    const std::string& source_key) const {
  auto found = names_.find(source_key);
  return found == names_.end() ? nullptr : &found->second;
}

void SourceScans::KeepNames(const std::string& source_key,
                            std::unordered_set<std::string> names) {
  names_[source_key] = std::move(names);
}

}  // namespace mdprune
