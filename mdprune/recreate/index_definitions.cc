// Dropped indices' and keys' definitions.
#include "recreate/index_definitions.h"

#include <cctype>
#include <string>

#include "recreate/grant_definitions.h"

namespace mdprune {

namespace {

using Row = CatalogReader::Row;

const char kIndexQuery[] =
    "select i.rdb$relation_name, i.rdb$unique_flag, i.rdb$index_type, "
    "i.rdb$index_inactive, i.rdb$expression_source, i.rdb$description "
    "from rdb$indices i where i.rdb$index_name = ?";
// Partial indices came with Firebird 5: older catalogs lack the column.
const char kIndexConditionColumnQuery[] =
    "select 1 from rdb$relation_fields rf where rf.rdb$relation_name = 'RDB$INDICES' "
    "and rf.rdb$field_name = 'RDB$CONDITION_SOURCE'";
const char kIndexConditionQuery[] =
    "select i.rdb$condition_source from rdb$indices i where i.rdb$index_name = ?";
const char kIndexSegmentsQuery[] =
    "select s.rdb$field_name from rdb$index_segments s where s.rdb$index_name = ? "
    "order by s.rdb$field_position";
const char kConstraintQuery[] =
    "select c.rdb$constraint_type, c.rdb$relation_name, c.rdb$index_name, "
    "i.rdb$index_type, i.rdb$description from rdb$relation_constraints c "
    "left join rdb$indices i on i.rdb$index_name = c.rdb$index_name "
    "where c.rdb$constraint_name = ?";
const char kForeignKeyQuery[] =
    "select r.rdb$update_rule, r.rdb$delete_rule, u.rdb$relation_name, u.rdb$index_name "
    "from rdb$ref_constraints r join rdb$relation_constraints u "
    "on u.rdb$constraint_name = r.rdb$const_name_uq where r.rdb$constraint_name = ?";
const char kCheckQuery[] =
    "select t.rdb$trigger_source from rdb$check_constraints c join rdb$triggers t "
    "on t.rdb$trigger_name = c.rdb$trigger_name where c.rdb$constraint_name = ? "
    "order by t.rdb$trigger_name";

// Whether `name` is `prefix` followed by digits alone.
bool PrefixAndDigits(const std::string& name, const char* prefix) {
  const std::size_t length = std::char_traits<char>::length(prefix);
  if (name.size() <= length || name.compare(0, length, prefix) != 0) return false;
  for (std::size_t i = length; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

// Whether the server made the constraint name `name` (INTEG_ and digits,
// as isql -x reads it).
bool ServerConstraintName(const std::string& name) {
  return PrefixAndDigits(name, "INTEG_");
}

// Whether the server named the index of the constraint `constraint` of
// `type` so: it names only the index of a constraint it named, and a
// user's name that merely begins like its own is the user's.
bool ServerIndexName(const std::string& index, const std::string& constraint,
                     const std::string& type) {
  if (!ServerConstraintName(constraint)) return false;
  if (type == "PRIMARY KEY") return PrefixAndDigits(index, "RDB$PRIMARY");
  if (type == "FOREIGN KEY") return PrefixAndDigits(index, "RDB$FOREIGN");
  return PrefixAndDigits(index, "RDB$");
}

}  // namespace

IndexDefinitions::IndexDefinitions(CatalogReader& catalog) : catalog_(catalog) {}

std::vector<std::string> IndexDefinitions::IndexColumns(const std::string& index) {
  std::vector<std::string> columns;
  for (const Row& row : catalog_.Query(kIndexSegmentsQuery, {index})) {
    columns.push_back(catalog_.Name(row[0]));
  }
  return columns;
}

std::string IndexDefinitions::IndexCondition(const std::string& index) {
  if (has_conditions_ < 0) {
    has_conditions_ = catalog_.Query(kIndexConditionColumnQuery, {}).empty() ? 0 : 1;
  }
  if (has_conditions_ == 0) return "";
  const std::vector<Row> rows = catalog_.Query(kIndexConditionQuery, {index});
  if (rows.empty() || rows[0].Null(0)) return "";
  // The server keeps the text as written, from its WHERE on.
  const std::string& text = rows[0][0];
  std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return "";
  std::string word = text.substr(start, 5);
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return word == "WHERE" ? text.substr(start) : "WHERE " + text.substr(start);
}

void IndexDefinitions::ReadIndex(const std::string& name, Definition& out) {
  const std::vector<Row> rows = catalog_.Query(kIndexQuery, {name});
  if (rows.empty()) return;
  const Row& row = rows[0];
  const std::string written = catalog_.names().Write(name);
  std::string text = "CREATE ";
  if (row.Int(1) == 1) text += "UNIQUE ";
  if (row.Int(2) == 1) text += "DESCENDING ";
  text += "INDEX " + written + " ON " + catalog_.Name(row[0]);
  if (!row.Null(4)) {
    std::string expression = row[4];
    // The catalog keeps the expression with or without its parentheses.
    if (expression.empty() || expression.front() != '(') expression = "(" + expression + ")";
    text += " COMPUTED BY " + expression;
  } else {
    text += " (" + Joined(IndexColumns(name)) + ")";
  }
  const std::string condition = IndexCondition(name);
  if (!condition.empty()) text += " " + condition;
  // An expression or a condition may call routines: the index computes its
  // keys once their bodies are back (a package body, a routine first
  // created empty).
  std::vector<ScriptStatement>& step =
      row.Null(4) && condition.empty() ? out.creates : out.bodies;
  step.push_back({text, false});
  if (row.Int(3) == 1) step.push_back({"ALTER INDEX " + written + " INACTIVE", false});
  if (!row.Null(5)) Comment("INDEX " + written, row[5], out);
}

void IndexDefinitions::ReadConstraint(const std::string& name, Definition& out) {
  const std::vector<Row> rows = catalog_.Query(kConstraintQuery, {name});
  if (rows.empty()) return;
  const Row& row = rows[0];
  const NameRules& names = catalog_.names();
  const std::string type = row[0];
  std::string text = "ALTER TABLE " + catalog_.Name(row[1]) + " ADD ";
  // Names the server made are left to the server again.
  if (!ServerConstraintName(name)) text += "CONSTRAINT " + names.Write(name) + " ";
  if (type == "CHECK") {
    const std::vector<Row> check = catalog_.Query(kCheckQuery, {name});
    if (check.empty()) return;
    out.creates.push_back({text + check[0][0], false});
    return;
  }
  const std::string index = names.FromCatalog(row[2]);
  text += type + " (" + Joined(IndexColumns(index)) + ")";
  if (type == "FOREIGN KEY") {
    const std::vector<Row> key = catalog_.Query(kForeignKeyQuery, {name});
    if (key.empty()) return;
    text += " REFERENCES " + catalog_.Name(key[0][2]) + " (" +
            Joined(IndexColumns(names.FromCatalog(key[0][3]))) + ")";
    if (!key[0][0].empty() && key[0][0] != "RESTRICT") text += " ON UPDATE " + key[0][0];
    if (!key[0][1].empty() && key[0][1] != "RESTRICT") text += " ON DELETE " + key[0][1];
  }
  // An index that the server named comes back under a new name, but for
  // one that holds a comment, which names it: that one keeps its name
  // (isql -x still reads it as the server's).
  const bool commented = !row.Null(4);
  const bool server_index = ServerIndexName(index, name, type);
  if ((!server_index || commented) && index != name) {
    text += std::string(" USING ") + (row.Int(3) == 1 ? "DESCENDING " : "") + "INDEX " +
            names.Write(index);
  } else if (row.Int(3) == 1 && index == name) {
    text += " USING DESCENDING INDEX " + names.Write(index);
  }
  out.creates.push_back({text, false});
  if (commented) Comment("INDEX " + names.Write(index), row[4], out);
}

}  // namespace mdprune
