#ifndef MDPRUNE_SOURCE_SCANS_H_
#define MDPRUNE_SOURCE_SCANS_H_

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TIBXSQLVAR.h"
#include "object_kind.h"

namespace mdprune {

// What the source scans of tables listed, kept so that the scans for a
// table's further indices and constraints need not ask the server again:
// per scan query and table, the objects in the order the server delivered
// them, each with its source identifier and, once read, its source text
// upper-cased. The kept rows stay right for as long as the catalog changes
// only through the run's own drops (a snapshot transaction, no commit in
// between): a row whose object was dropped since is one the run has handled
// already, and no object appears. Holds about `budget` bytes at most: when
// more would be kept, everything kept is given up first (rows in use stay
// alive until their user lets go of them).
class SourceScans {
 public:
  struct Row {
    std::string name;  // as the catalog delivered it
    ObjectKind kind = 0;
    bool has_source = false;  // false for a NULL source, which reads as empty
    ibx::TBlobId source;
    bool read = false;  // upper_source holds the source text
    std::string upper_source;
  };
  using Rows = std::vector<Row>;

  explicit SourceScans(std::size_t budget) : budget_(budget) {}

  // The rows kept for `scan` (a query text) on `table`, or null.
  std::shared_ptr<Rows> Find(const char* scan, const std::string& table) const;
  // Keeps `rows` for `scan` on `table` and returns them.
  std::shared_ptr<Rows> Keep(const char* scan, const std::string& table, Rows rows);
  // Counts `bytes` more, of a source read into a row that Find or Keep
  // returned.
  void Grow(std::size_t bytes);
  // Gives up everything kept.
  void Clear();

 private:
  void Reserve(std::size_t bytes);

  std::size_t budget_;
  std::size_t used_ = 0;
  std::map<std::pair<const char*, std::string>, std::shared_ptr<Rows>> kept_;
};

}  // namespace mdprune

#endif  // MDPRUNE_SOURCE_SCANS_H_
