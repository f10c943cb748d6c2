// The kept source scans: rows per scan and table, index names per source. A
// store: the drop engine reads the catalog, fills it and forgets from it.

#ifndef MDPRUNE_SCANS_SOURCE_SCANS_H_
#define MDPRUNE_SCANS_SOURCE_SCANS_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "TIBXSQLVAR.h"
#include "objects/object_kind.h"
#include "scans/row_facts.h"

namespace mdprune {

// What the source scans found, kept for the rest of a run so that no
// source is read twice, however many indices and constraints of its table
// are dropped: per scan and table, the objects the server listed, in its
// order; per source, the index names it refers to (never the source
// itself, so what is kept grows with the names found, not with the size of
// the sources).
//
// Kept rows stay right for as long as the catalog changes only through the
// run's own statements, within one snapshot: a row whose object has gone
// since is found out by the caller (which checks that an object still
// exists before it drops it, by a query, or for a kind that only its own
// drop removes by what the run dropped; see RowFacts), and no new object
// can appear, except one that a rollback to a savepoint restores; Forget()
// gives up the rows read after that savepoint was set.
class SourceScans {
 public:
  struct Row {
    std::string name;  // the dependent's name, as the catalog delivered it
    ObjectKind kind = 0;
    // The object whose source it is: "p" or "t" and a procedure's or
    // trigger's name.
    std::string source_key;
    bool has_source = false;  // false for a NULL source, which refers to nothing
    // True when the scan delivered the source in its row and it was read
    // then: what it refers to is kept for source_key (a kept scan) or in
    // `refers` (a live one), and no blob is read.
    bool read = false;
    bool refers = false;  // a live scan's: whether the source refers to its term
    // A kept scan's, once `read`: the index names the source refers to, as
    // NamesOf gives them.
    const std::unordered_set<std::string>* names = nullptr;
    ibx::TBlobId source;  // the source's blob, read when `read` is false
    RowFacts facts;       // what the scan showed about the dependent
  };
  using Rows = std::vector<Row>;

  // The rows kept for `scan` (a query text) on `table`, or null. They stay
  // alive for the caller after Forget.
  std::shared_ptr<const Rows> Find(const char* scan, const std::string& table) const;
  // Keeps `rows` for `scan` on `table`, read at the reading `reading` (see
  // Forget), and returns them.
  std::shared_ptr<const Rows> Keep(const char* scan, const std::string& table, Rows rows,
                                   std::uint64_t reading);
  // Gives up the rows kept at readings after `reading`.
  void Forget(std::uint64_t reading);

  // The index names that the source of `source_key` refers to, or null when
  // it has not been read yet. Kept names stay at their address for as long
  // as this object lives.
  const std::unordered_set<std::string>* NamesOf(const std::string& source_key) const;
  void KeepNames(const std::string& source_key, std::unordered_set<std::string> names);

 private:
  struct Kept {
    std::shared_ptr<const Rows> rows;
    std::uint64_t reading;
  };
  std::map<std::pair<const char*, std::string>, Kept> kept_;
  std::unordered_map<std::string, std::unordered_set<std::string>> names_;
};

}  // namespace mdprune

#endif  // MDPRUNE_SCANS_SOURCE_SCANS_H_
