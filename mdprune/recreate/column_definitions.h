// The statements of a table's dropped computed columns. It reads only the
// column's catalog rows.
#ifndef MDPRUNE_RECREATE_COLUMN_DEFINITIONS_H_
#define MDPRUNE_RECREATE_COLUMN_DEFINITIONS_H_

#include <string>

#include "objects/names.h"
#include "recreate/catalog_reader.h"
#include "recreate/definition.h"
#include "recreate/grant_definitions.h"

namespace mdprune {

// Reads computed columns through `catalog` and their privileges through
// `grants`; both must outlive it. Owns nothing.
class ColumnDefinitions {
 public:
  ColumnDefinitions(CatalogReader& catalog, GrantDefinitions& grants);

  // A table's computed column, its table and its name: added again at its
  // position in `out.creates`, with the type clause that stores its type
  // again (none where the server derives it), comment and column privileges;
  // nothing when the catalog has no such computed column. Throws EIBError
  // when a query fails.
  void ReadComputedColumn(const ObjectName& name, Definition& out);

 private:
  CatalogReader& catalog_;
  GrantDefinitions& grants_;
};

}  // namespace mdprune

#endif  // MDPRUNE_RECREATE_COLUMN_DEFINITIONS_H_
