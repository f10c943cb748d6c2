// The statements of dropped indices and keys (primary, unique, foreign
// and check constraints). It reads only indices' and constraints' catalog
// rows.
#ifndef MDPRUNE_RECREATE_INDEX_DEFINITIONS_H_
#define MDPRUNE_RECREATE_INDEX_DEFINITIONS_H_

#include <string>
#include <vector>

#include "recreate/catalog_reader.h"
#include "recreate/definition.h"

namespace mdprune {

// Reads indices and constraints through `catalog`, which must outlive it.
// Owns nothing. Each Read... adds nothing when the catalog has no such
// object, and throws EIBError when a query fails.
class IndexDefinitions {
 public:
  explicit IndexDefinitions(CatalogReader& catalog);

  // The index `name`: CREATE INDEX (and ALTER INDEX ... INACTIVE) in
  // `out.creates`, or in `out.bodies` for one on an expression or with a
  // condition; its comment with it.
  void ReadIndex(const std::string& name, Definition& out);
  // The constraint `name` as ALTER TABLE ... ADD in `out.creates`, with
  // the index it uses when that is not the server's own, and the comment
  // on that index.
  void ReadConstraint(const std::string& name, Definition& out);

 private:
  // The written names of the index's columns, in their order.
  std::vector<std::string> IndexColumns(const std::string& index);
  // The WHERE condition of a partial index (Firebird 5), as the catalog
  // holds its text ("where ..."); empty for an index without one, or where
  // the catalog has no such column.
  std::string IndexCondition(const std::string& index);

  CatalogReader& catalog_;
  // Whether rdb$indices has rdb$condition_source: -1 until first asked.
  int has_conditions_ = -1;
};

}  // namespace mdprune

#endif  // MDPRUNE_RECREATE_INDEX_DEFINITIONS_H_
