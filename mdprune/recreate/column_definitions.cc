// A dropped computed column's definition: its type, expression and place.
#include "recreate/column_definitions.h"

#include <cstddef>
#include <vector>

#include "recreate/parameter_type.h"

namespace mdprune {

namespace {

// A table's computed column, in the columns of the parameter queries (its
// field's source, no mechanism, no TYPE OF COLUMN, no NOT NULL, no default,
// comment, own collation, the type), then its position among the table's
// columns (counted from 1) and its expression.
const char kComputedColumnQuery[] =
    "select rf.rdb$field_name, rf.rdb$field_source, 0, null, null, 0, '', "
    "rf.rdb$description, rf.rdb$collation_id, " MDPRUNE_TYPE_COLUMNS
    ", (select count(*) from rdb$relation_fields o "
    "where o.rdb$relation_name = rf.rdb$relation_name "
    "and o.rdb$field_position < rf.rdb$field_position) + 1, f.rdb$computed_source "
    "from rdb$relation_fields rf join rdb$fields f "
    "on f.rdb$field_name = rf.rdb$field_source "
    "left join rdb$character_sets cs on cs.rdb$character_set_id = f.rdb$character_set_id "
    "left join rdb$collations co on co.rdb$character_set_id = f.rdb$character_set_id "
    "and co.rdb$collation_id = coalesce(rf.rdb$collation_id, f.rdb$collation_id) "
    "where rf.rdb$relation_name = ? and rf.rdb$field_name = ? "
    "and f.rdb$computed_blr is not null";

}  // namespace

ColumnDefinitions::ColumnDefinitions(CatalogReader& catalog, GrantDefinitions& grants)
    : catalog_(catalog), grants_(grants) {}

void ColumnDefinitions::ReadComputedColumn(const ObjectName& name, Definition& out) {
  const std::string& table = name.table;
  const std::string& column = name.name;
  const std::vector<CatalogReader::Row> rows =
      catalog_.Query(kComputedColumnQuery, {table, column});
  if (rows.empty()) return;
  const CatalogReader::Row& row = rows[0];
  const std::string written = catalog_.names().Write(table);
  const std::string field = catalog_.names().Write(column);
  const std::size_t position = row.values.size() - 2;
  std::string expression = row[position + 1];
  // The catalog keeps the expression with or without its parentheses.
  if (expression.empty() || expression.front() != '(') expression = "(" + expression + ")";
  // Its type as the catalog holds it: given or derived from the expression.
  // A DECFLOAT that the server derived has no precision, one given has 16
  // or 34: the server derives it again (what the expression calls is back
  // by then).
  const int type_code = row.Int(kTypeColumn);
  const bool derived_decfloat =
      (type_code == 24 || type_code == 25) && row.Int(kTypeColumn + 4) == 0;
  const std::string type = derived_decfloat ? "" : ParameterType(catalog_, row) + " ";
  out.creates.push_back({"ALTER TABLE " + written + " ADD " + field + " " + type +
                             "COMPUTED BY " + expression,
                         false});
  // Added last; put back where it stood.
  out.creates.push_back({"ALTER TABLE " + written + " ALTER COLUMN " + field +
                             " POSITION " + row[position],
                         false, true});
  if (!row.Null(7)) Comment("COLUMN " + written + "." + field, row[7], out);
  grants_.ColumnGrants(table, column, out);
}

}  // namespace mdprune
