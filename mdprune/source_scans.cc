#include "source_scans.h"

namespace mdprune {
namespace {

// A row's own size and the bookkeeping around it, roughly.
std::size_t RowBytes(const SourceScans::Row& row) {
  return sizeof row + row.name.capacity() + row.upper_source.capacity();
}

}  // namespace

std::shared_ptr<SourceScans::Rows> SourceScans::Find(const char* scan,
                                                     const std::string& table) const {
  auto found = kept_.find({scan, table});
  return found == kept_.end() ? nullptr : found->second;
}

std::shared_ptr<SourceScans::Rows> SourceScans::Keep(const char* scan,
                                                     const std::string& table,
                                                     Rows rows) {
  std::size_t bytes = table.size() + sizeof(Rows);
  for (const Row& row : rows) bytes += RowBytes(row);
  Reserve(bytes);
  auto kept = std::make_shared<Rows>(std::move(rows));
  kept_[{scan, table}] = kept;
  return kept;
}

void SourceScans::Grow(std::size_t bytes) { Reserve(bytes); }

void SourceScans::Clear() {
  kept_.clear();
  used_ = 0;
}

void SourceScans::Reserve(std::size_t bytes) {
  if (used_ + bytes > budget_) Clear();
  used_ += bytes;
}

}  // namespace mdprune
