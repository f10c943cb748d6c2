// A dropped computed column's definition: its type, expression and place.
#include "recreate/column_definitions.h"

#include <cstddef>
#include <vector>

#include "recreate/field_type.h"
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

// The type clause that makes the server store the computed column's type
// as the catalog holds it in `row` (a row of kComputedColumnQuery): empty
// where that is the type the server derives from the expression, and no
// declaration could store it. The catalog does not say whether the type
// was declared or derived (a BIGINT is stored alike either way); only
// derivation leaves a type no declaration gives: a scaled integer of
// sub-type 0 (a declared NUMERIC or DECIMAL has 1 or 2), a DECFLOAT
// without precision (a declared one has 16 or 34), and a text that carries
// a collation (the server refuses COLLATE on a computed column). The
// server derives it again from the same expression (what the expression
// calls is back by then). Any other type is written, so that a literal's
// character set does not follow the connection that runs the script.
std::string DeclaredType(const CatalogReader::Row& row) {
  FieldType type;
  type.type = row.Int(kTypeColumn);
  type.sub_type = row.Int(kTypeColumn + 1);
  type.length = row.Int(kTypeColumn + 2);
  type.scale = row.Int(kTypeColumn + 3);
  type.precision = row.Int(kTypeColumn + 4);
  type.characters = row.Int(kTypeColumn + 5);
  type.segment = row.Int(kTypeColumn + 6);
  type.no_segment = row.Null(kTypeColumn + 6);
  type.charset = row[kTypeColumn + 7];
  const bool scaled_integer = type.type == 7 || type.type == 8 || type.type == 16 ||
                              type.type == 26;
  const bool decfloat = type.type == 24 || type.type == 25;
  const bool collated = !row.Null(kTypeColumn + 10) && row.Int(kTypeColumn + 10) != 0;
  if ((scaled_integer && type.scale < 0 && type.sub_type == 0) ||
      (decfloat && type.precision == 0) || collated) {
    return "";
  }
  return TypeText(type, false);
}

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
  const std::string type = DeclaredType(row);
  out.creates.push_back({"ALTER TABLE " + written + " ADD " + field + " " +
                             (type.empty() ? "" : type + " ") + "COMPUTED BY " + expression,
                         false});
  // Added last; put back where it stood.
  out.creates.push_back({"ALTER TABLE " + written + " ALTER COLUMN " + field +
                             " POSITION " + row[position],
                         false, false, true});
  if (!row.Null(7)) Comment("COLUMN " + written + "." + field, row[7], out);
  grants_.ColumnGrants(table, column, out);
}

}  // namespace mdprune
