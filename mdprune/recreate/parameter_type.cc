// A parameter's or computed column's declared type.
#include "recreate/parameter_type.h"

#include "recreate/field_type.h"

namespace mdprune {

std::string ParameterType(const CatalogReader& catalog, const CatalogReader::Row& row) {
  const NameRules& names = catalog.names();
  const std::string source = names.FromCatalog(row[1]);
  std::string text;
  std::string collation;
  bool own_type = false;
  if (row.Int(2) == 1) {
    text = row.Null(3)
               ? "TYPE OF " + names.Write(source)
               : "TYPE OF COLUMN " + catalog.Name(row[3]) + "." + catalog.Name(row[4]);
  } else if (!IsImplicitDomain(source)) {
    text = names.Write(source);
  } else {
    own_type = true;
    FieldType type;
    type.type = row.Int(kTypeColumn);
    type.sub_type = row.Int(kTypeColumn + 1);
    type.length = row.Int(kTypeColumn + 2);
    type.scale = row.Int(kTypeColumn + 3);
    type.precision = row.Int(kTypeColumn + 4);
    type.characters = row.Int(kTypeColumn + 5);
    type.segment = row.Int(kTypeColumn + 6);
    type.charset = row[kTypeColumn + 7];
    text = TypeText(type, false);
    // Its own type's collation, unless the character set's default.
    if (HasCharacters(type) && row.Int(kTypeColumn + 9) != 0) collation = row[kTypeColumn + 8];
  }
  // A parameter of a domain's type keeps its own collation when it has one.
  if (!own_type && !row.Null(8) && row[8] != row[kTypeColumn + 10] &&
      !row[kTypeColumn + 8].empty()) {
    collation = row[kTypeColumn + 8];
  }
  // Firebird reads the clauses in this order only: NOT NULL, COLLATE, the
  // default ("VARCHAR(10) NOT NULL COLLATE UNICODE_CI = 'x'"); it refuses
  // a COLLATE before NOT NULL.
  if (row.Int(5) == 1) text += " NOT NULL";
  if (!collation.empty()) text += " COLLATE " + collation;
  if (!row[6].empty()) text += " " + row[6];
  return text;
}

}  // namespace mdprune
