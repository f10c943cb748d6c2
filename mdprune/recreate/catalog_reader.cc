// The shared catalog queries of the definition readers.
#include "recreate/catalog_reader.h"

#include <utility>

#include "recreate/field_type.h"

namespace mdprune {

namespace {

// SQL SECURITY came with Firebird 4: older catalogs lack the columns,
// which it added to the tables of procedures, functions, packages,
// triggers and relations together.
const char kSqlSecurityColumnQuery[] =
    "select 1 from rdb$relation_fields rf where rf.rdb$relation_name = 'RDB$PROCEDURES' "
    "and rf.rdb$field_name = 'RDB$SQL_SECURITY'";

std::string WithoutTrailingBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

CatalogReader::CatalogReader(ibx::TIBSQL& main, const NameRules& names)
    : names_(names), queries_(main.Database(), main.Transaction()) {
  blob_.Database = main.Database();
  blob_.Transaction = main.Transaction();
}

std::vector<CatalogReader::Row> CatalogReader::Query(
    const char* text, std::initializer_list<std::string> params) {
  std::vector<Row> rows;
  ibx::TIBStatementPool::Loan sql = queries_.Take(text);
  std::size_t index = 0;
  for (const std::string& param : params) sql->SetParam(index++, param);
  sql->ExecQuery();
  while (!sql->Eof()) {
    Row row;
    for (std::size_t i = 0; i < sql->FieldCount(); ++i) {
      const ibx::TIBXSQLVAR field = sql->Fields(i);
      row.nulls.push_back(field.IsNull());
      // Only a CHAR's padding goes: a VARCHAR's blanks (an exception's
      // message) are its value.
      row.values.push_back(field.IsBlob()        ? blob_.ReadText(field)
                           : field.IsFixedText() ? WithoutTrailingBlanks(field.AsString())
                                                 : field.AsString());
    }
    rows.push_back(std::move(row));
    sql->Next();
  }
  return rows;
}

std::string CatalogReader::SqlSecurity(const char* query, const std::string& name,
                                       const char* before) {
  if (has_sql_security_ < 0) {
    has_sql_security_ = Query(kSqlSecurityColumnQuery, {}).empty() ? 0 : 1;
  }
  if (has_sql_security_ == 0) return "";
  const std::vector<Row> rows = Query(query, {name});
  if (rows.empty() || rows[0].Null(0)) return "";
  return before + std::string("SQL SECURITY ") + rows[0][0];
}

std::string CatalogReader::Name(const std::string& column) const {
  return names_.Write(names_.FromCatalog(column));
}

std::string CatalogReader::ExternalClause(const std::string& entry_point,
                                          const std::string& engine,
                                          const std::string* source) const {
  std::string text = "EXTERNAL NAME " + Literal(entry_point) + "\nENGINE " + Name(engine);
  if (source != nullptr) text += "\nAS " + Literal(*source);
  return text;
}

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

}  // namespace mdprune
