// A dry run's checks against the dependency catalog, of what the prepare
// cannot check once the index drops are undone. Queries only; drops nothing.

#ifndef MDPRUNE_DRY_RUN_CATALOG_CHECKS_H_
#define MDPRUNE_DRY_RUN_CATALOG_CHECKS_H_

#include <string>
#include <vector>

#include "TIBSQL.h"
#include "TIBStatementPool.h"
#include "engine/drop_engine.h"
#include "objects/names.h"

namespace mdprune {

// What a dry run checks against the dependency catalog where it cannot let
// the server check at the prepare: that nothing still uses a dropped index,
// and which drops the indices it puts back would block, with what else
// still uses the objects of those drops. Each check runs while every drop
// of the run is in place: the catalog rows of what the run dropped stay
// until the commit, so only users that still exist count. The catalog
// queries are prepared once, on `main`'s connection and transaction, which
// (with `names`) must outlive this. Each call throws EIBError when a query
// fails.
class CatalogChecks {
 public:
  CatalogChecks(ibx::TIBSQL& main, const NameRules& names);

  // Lines "dry run: index I is still used by <noun> <name>", one for each
  // user of a dropped index that still exists.
  std::vector<std::string> IndexUsers(const std::vector<ExecutedDrop>& executed);

  // Marks, by position in `executed`, the drops that the indices put back
  // would block: of what their expressions name (a function, a package's
  // function: the package and its body), then of what those name, and so
  // on down. The drops of indices are never marked.
  std::vector<bool> HeldByIndices(const std::vector<ExecutedDrop>& executed);

  // Lines "dry run: <noun> <name> is still used by <noun> <name>", one for
  // each user, that still exists, of an object whose drop is marked `held`.
  std::vector<std::string> HeldUsers(const std::vector<ExecutedDrop>& executed,
                                     const std::vector<bool>& held);

 private:
  // The users named by the rows of `query` (name and catalog type of each
  // dependent; `params` bound in order) that still exist, as lines
  // "dry run: <what> is still used by <noun> <name>".
  std::vector<std::string> StillUsedBy(const std::string& what, const std::string& query,
                                       const std::vector<std::string>& params);

  const NameRules& names_;
  ibx::TIBStatementPool queries_;
};

}  // namespace mdprune

#endif  // MDPRUNE_DRY_RUN_CATALOG_CHECKS_H_
