// The declared type of a routine's parameter or a computed column, from
// the catalog row that the parameter queries read. It runs no query.
#ifndef MDPRUNE_RECREATE_PARAMETER_TYPE_H_
#define MDPRUNE_RECREATE_PARAMETER_TYPE_H_

#include <cstddef>
#include <string>

#include "recreate/catalog_reader.h"

// The columns of a field's type in the parameter queries, from
// kTypeColumn on (see ParameterType); the query joins rdb$fields as f,
// rdb$character_sets as cs and rdb$collations as co.
#define MDPRUNE_TYPE_COLUMNS                                                         \
  "f.rdb$field_type, f.rdb$field_sub_type, f.rdb$field_length, f.rdb$field_scale, " \
  "f.rdb$field_precision, f.rdb$character_length, f.rdb$segment_length, "           \
  "cs.rdb$character_set_name, co.rdb$collation_name, co.rdb$collation_id, "         \
  "f.rdb$collation_id "

namespace mdprune {

// The columns of MDPRUNE_TYPE_COLUMNS begin at this index in the
// parameter queries.
constexpr std::size_t kTypeColumn = 9;

// The type of the parameter in `row`, as its declaration writes it: a
// domain, TYPE OF, TYPE OF COLUMN or the type itself, with its collation,
// NOT NULL and default. The row's columns, from 1 on: the field's source,
// mechanism, TYPE OF COLUMN's relation and field, NOT NULL, default,
// comment, own collation, then MDPRUNE_TYPE_COLUMNS. Names are written by
// `catalog`'s rules. Cannot fail on such a row.
std::string ParameterType(const CatalogReader& catalog, const CatalogReader::Row& row);

}  // namespace mdprune

#endif  // MDPRUNE_RECREATE_PARAMETER_TYPE_H_
