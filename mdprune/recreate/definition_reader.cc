#include "recreate/definition_reader.h"

#include <cctype>
#include <utility>

#include "recreate/field_type.h"

namespace mdprune {

// One catalog row, every column as text.
struct DefinitionReader::Row {
  std::vector<std::string> values;
  std::vector<bool> nulls;
  const std::string& operator[](std::size_t i) const { return values[i]; }
  bool Null(std::size_t i) const { return nulls[i]; }
  int Int(std::size_t i) const { return values[i].empty() ? 0 : std::stoi(values[i]); }
  long long Long(std::size_t i) const {
    return values[i].empty() ? 0 : std::stoll(values[i]);
  }
};

namespace {

// The object and grantee codes of rdb$user_privileges.
constexpr int kRelationObject = 0;
constexpr int kViewUser = 1;
constexpr int kTriggerUser = 2;
constexpr int kProcedureCode = 5;
constexpr int kExceptionObject = 7;
constexpr int kGeneratorObject = 14;
constexpr int kUserUser = 8;
constexpr int kRoleUser = 13;
constexpr int kFunctionCode = 15;
constexpr int kPackageCode = 18;
constexpr int kNone = -1;

const char kViewQuery[] =
    "select r.rdb$view_source, r.rdb$description from rdb$relations r "
    "where r.rdb$relation_name = ? and r.rdb$view_blr is not null";
const char kViewColumnsQuery[] =
    "select rf.rdb$field_name, rf.rdb$description from rdb$relation_fields rf "
    "where rf.rdb$relation_name = ? order by rf.rdb$field_position";
const char kRelationTriggersQuery[] =
    "select t.rdb$trigger_name from rdb$triggers t where t.rdb$relation_name = ? "
    "and coalesce(t.rdb$system_flag, 0) = 0 order by t.rdb$trigger_name";
const char kTriggerQuery[] =
    "select t.rdb$relation_name, t.rdb$trigger_type, t.rdb$trigger_sequence, "
    "t.rdb$trigger_inactive, t.rdb$trigger_source, t.rdb$description "
    "from rdb$triggers t where t.rdb$trigger_name = ?";
const char kProcedureQuery[] =
    "select p.rdb$procedure_source, p.rdb$description from rdb$procedures p "
    "where p.rdb$procedure_name = ? and p.rdb$package_name is null";
// Columns shared by parameters and arguments, from column 1 on: the
// field's source, mechanism, TYPE OF COLUMN's relation and field, NOT NULL,
// default, comment, then the type (see ReadType).
#define MDPRUNE_TYPE_COLUMNS                                                         \
  "f.rdb$field_type, f.rdb$field_sub_type, f.rdb$field_length, f.rdb$field_scale, " \
  "f.rdb$field_precision, f.rdb$character_length, f.rdb$segment_length, "           \
  "cs.rdb$character_set_name, co.rdb$collation_name, co.rdb$collation_id, "         \
  "f.rdb$collation_id "
const char kProcedureParametersQuery[] =
    "select p.rdb$parameter_name, p.rdb$field_source, p.rdb$parameter_mechanism, "
    "p.rdb$relation_name, p.rdb$field_name, p.rdb$null_flag, p.rdb$default_source, "
    "p.rdb$description, p.rdb$collation_id, " MDPRUNE_TYPE_COLUMNS
    ", p.rdb$parameter_type "
    "from rdb$procedure_parameters p join rdb$fields f "
    "on f.rdb$field_name = p.rdb$field_source "
    "left join rdb$character_sets cs on cs.rdb$character_set_id = f.rdb$character_set_id "
    "left join rdb$collations co on co.rdb$character_set_id = f.rdb$character_set_id "
    "and co.rdb$collation_id = coalesce(p.rdb$collation_id, f.rdb$collation_id) "
    "where p.rdb$procedure_name = ? and p.rdb$package_name is null "
    "order by p.rdb$parameter_type, p.rdb$parameter_number";
const char kFunctionQuery[] =
    "select f.rdb$function_source, f.rdb$description, f.rdb$module_name, "
    "f.rdb$entrypoint, f.rdb$return_argument, f.rdb$deterministic_flag "
    "from rdb$functions f where f.rdb$function_name = ? and f.rdb$package_name is null";
const char kFunctionArgumentsQuery[] =
    "select a.rdb$argument_name, a.rdb$field_source, a.rdb$argument_mechanism, "
    "a.rdb$relation_name, a.rdb$field_name, a.rdb$null_flag, a.rdb$default_source, "
    "a.rdb$description, a.rdb$collation_id, " MDPRUNE_TYPE_COLUMNS
    ", a.rdb$argument_position "
    "from rdb$function_arguments a join rdb$fields f "
    "on f.rdb$field_name = a.rdb$field_source "
    "left join rdb$character_sets cs on cs.rdb$character_set_id = f.rdb$character_set_id "
    "left join rdb$collations co on co.rdb$character_set_id = f.rdb$character_set_id "
    "and co.rdb$collation_id = coalesce(a.rdb$collation_id, f.rdb$collation_id) "
    "where a.rdb$function_name = ? and a.rdb$package_name is null "
    "order by a.rdb$argument_position";
// An external function's arguments carry their type themselves.
const char kExternalArgumentsQuery[] =
    "select a.rdb$argument_position, a.rdb$mechanism, a.rdb$field_type, "
    "a.rdb$field_sub_type, a.rdb$field_length, a.rdb$field_scale, "
    "a.rdb$field_precision, a.rdb$character_length, cs.rdb$character_set_name "
    "from rdb$function_arguments a left join rdb$character_sets cs "
    "on cs.rdb$character_set_id = a.rdb$character_set_id "
    "where a.rdb$function_name = ? and a.rdb$package_name is null "
    "order by a.rdb$argument_position";
const char kPackageQuery[] =
    "select p.rdb$package_header_source, p.rdb$package_body_source, p.rdb$description "
    "from rdb$packages p where p.rdb$package_name = ?";
// The comments on a package's routines and their parameters: the kind
// word, the routine, the parameter (empty for the routine itself), the text.
const char kPackageCommentsQuery[] =
    "select 'PROCEDURE', p.rdb$procedure_name, '', p.rdb$description "
    "from rdb$procedures p where p.rdb$package_name = ? and p.rdb$description is not null "
    "union all select 'PROCEDURE', pp.rdb$procedure_name, pp.rdb$parameter_name, "
    "pp.rdb$description from rdb$procedure_parameters pp "
    "where pp.rdb$package_name = ? and pp.rdb$description is not null "
    "union all select 'FUNCTION', f.rdb$function_name, '', f.rdb$description "
    "from rdb$functions f where f.rdb$package_name = ? and f.rdb$description is not null "
    "union all select 'FUNCTION', a.rdb$function_name, a.rdb$argument_name, "
    "a.rdb$description from rdb$function_arguments a "
    "where a.rdb$package_name = ? and a.rdb$description is not null "
    "and a.rdb$argument_name is not null";
const char kExceptionQuery[] =
    "select e.rdb$message, e.rdb$description from rdb$exceptions e "
    "where e.rdb$exception_name = ?";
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
// SQL SECURITY came with Firebird 4: older catalogs lack the columns,
// which it added to the tables of procedures, functions, packages,
// triggers and relations together.
const char kSqlSecurityColumnQuery[] =
    "select 1 from rdb$relation_fields rf where rf.rdb$relation_name = 'RDB$PROCEDURES' "
    "and rf.rdb$field_name = 'RDB$SQL_SECURITY'";
// An object's own SQL SECURITY, as its clause's word; NULL when it has
// none (a trigger then follows its table, the others the database).
#define MDPRUNE_SQL_SECURITY(table) \
  "select case x.rdb$sql_security when true then 'DEFINER' when false then 'INVOKER' " \
  "end from " table " x where "
const char kProcedureSecurityQuery[] = MDPRUNE_SQL_SECURITY("rdb$procedures")
    "x.rdb$procedure_name = ? and x.rdb$package_name is null";
const char kFunctionSecurityQuery[] = MDPRUNE_SQL_SECURITY("rdb$functions")
    "x.rdb$function_name = ? and x.rdb$package_name is null";
const char kPackageSecurityQuery[] = MDPRUNE_SQL_SECURITY("rdb$packages")
    "x.rdb$package_name = ?";
const char kTriggerSecurityQuery[] = MDPRUNE_SQL_SECURITY("rdb$triggers")
    "x.rdb$trigger_name = ?";
#undef MDPRUNE_SQL_SECURITY
const char kIndexSegmentsQuery[] =
    "select s.rdb$field_name from rdb$index_segments s where s.rdb$index_name = ? "
    "order by s.rdb$field_position";
const char kConstraintQuery[] =
    "select c.rdb$constraint_type, c.rdb$relation_name, c.rdb$index_name, "
    "i.rdb$index_type from rdb$relation_constraints c "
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
// What an object uses, by the catalog's codes of its kind.
const char kUsesQuery[] =
    "select distinct d.rdb$depended_on_name from rdb$dependencies d "
    "where d.rdb$dependent_name = ? and d.rdb$dependent_type = ?";
// The privileges on an object and those granted to it; the owner's own,
// which come back with the object, are left out.
const char kGrantsQuery[] =
    "select p.rdb$user, p.rdb$privilege, p.rdb$grant_option, p.rdb$field_name, "
    "p.rdb$user_type, p.rdb$relation_name, p.rdb$object_type "
    "from rdb$user_privileges p "
    "where ((p.rdb$relation_name = ? and p.rdb$object_type = ?) "
    "or (p.rdb$user = ? and p.rdb$user_type = ?)) "
    "and not (p.rdb$user_type = 8 and p.rdb$user = p.rdb$grantor) "
    "order by p.rdb$relation_name, p.rdb$user, p.rdb$privilege, p.rdb$field_name";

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
// The privileges on one column of a table; the server deletes them with
// the column.
const char kColumnGrantsQuery[] =
    "select p.rdb$user, p.rdb$privilege, p.rdb$grant_option, p.rdb$field_name, "
    "p.rdb$user_type, p.rdb$relation_name, p.rdb$object_type "
    "from rdb$user_privileges p "
    "where p.rdb$relation_name = ? and p.rdb$object_type = 0 and p.rdb$field_name = ? "
    "order by p.rdb$user, p.rdb$privilege";

// The columns of MDPRUNE_TYPE_COLUMNS begin at this index in the
// parameter queries.
constexpr std::size_t kTypeColumn = 9;

const char* const kDatabaseEvents[] = {"CONNECT", "DISCONNECT", "TRANSACTION START",
                                       "TRANSACTION COMMIT", "TRANSACTION ROLLBACK"};

// The statements a DDL trigger can fire on, by their bit in the trigger's
// type; empty for bits that stand for none.
const char* const kDdlEvents[] = {
    "",  // bit 0: before or after
    "CREATE TABLE", "ALTER TABLE", "DROP TABLE", "CREATE PROCEDURE", "ALTER PROCEDURE",
    "DROP PROCEDURE", "CREATE FUNCTION", "ALTER FUNCTION", "DROP FUNCTION",
    "CREATE TRIGGER", "ALTER TRIGGER", "DROP TRIGGER", "", "", "", "CREATE EXCEPTION",
    "ALTER EXCEPTION", "DROP EXCEPTION", "CREATE VIEW", "ALTER VIEW", "DROP VIEW",
    "CREATE DOMAIN", "ALTER DOMAIN", "DROP DOMAIN", "CREATE ROLE", "ALTER ROLE",
    "DROP ROLE", "CREATE INDEX", "ALTER INDEX", "DROP INDEX", "CREATE SEQUENCE",
    "ALTER SEQUENCE", "DROP SEQUENCE", "CREATE USER", "ALTER USER", "DROP USER",
    "CREATE COLLATION", "DROP COLLATION", "ALTER CHARACTER SET", "CREATE PACKAGE",
    "ALTER PACKAGE", "DROP PACKAGE", "CREATE PACKAGE BODY", "DROP PACKAGE BODY",
    "CREATE MAPPING", "ALTER MAPPING", "DROP MAPPING"};
constexpr long long kDdlTrigger = 1LL << 14;
constexpr long long kDatabaseTrigger = 1LL << 13;

// "BEFORE INSERT OR UPDATE" for a table's or view's trigger type: each
// action has two bits from bit 1 on, bit 0 of type + 1 says after.
std::string RelationTriggerType(long long type) {
  static const char* const kActions[] = {"", "INSERT", "UPDATE", "DELETE"};
  const long long code = type + 1;
  std::string text = (code & 1) != 0 ? "AFTER " : "BEFORE ";
  for (int slot = 0; slot < 3; ++slot) {
    const long long action = (code >> (1 + 2 * slot)) & 3;
    if (action == 0) break;
    if (slot > 0) text += " OR ";
    text += kActions[action];
  }
  return text;
}

std::string DdlTriggerType(long long type) {
  std::string text = (type & 1) != 0 ? "AFTER " : "BEFORE ";
  const int count = sizeof(kDdlEvents) / sizeof(kDdlEvents[0]);
  std::string events;
  bool all = true;
  for (int bit = 1; bit < count; ++bit) {
    if (kDdlEvents[bit][0] == '\0') continue;
    if ((type & (1LL << bit)) == 0) {
      all = false;
      continue;
    }
    if (!events.empty()) events += " OR ";
    events += kDdlEvents[bit];
  }
  return text + (all ? "ANY DDL STATEMENT" : events);
}

std::string TriggerType(long long type) {
  if ((type & kDdlTrigger) != 0) return DdlTriggerType(type & ~kDdlTrigger);
  if ((type & kDatabaseTrigger) != 0) {
    const long long event = type & ~kDatabaseTrigger;
    return event >= 0 && event < 5 ? std::string("ON ") + kDatabaseEvents[event] : "";
  }
  return RelationTriggerType(type);
}

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : ", ") + item;
  return text;
}

std::string WithoutTrailingBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

const char* PrivilegeWord(char privilege) {
  switch (privilege) {
    case 'S': return "SELECT";
    case 'I': return "INSERT";
    case 'U': return "UPDATE";
    case 'D': return "DELETE";
    case 'R': return "REFERENCES";
    case 'X': return "EXECUTE";
    case 'G': return "USAGE";
    default: return nullptr;
  }
}

const char* ObjectWord(int object_type) {
  switch (object_type) {
    case kProcedureCode: return "PROCEDURE ";
    case kFunctionCode: return "FUNCTION ";
    case kPackageCode: return "PACKAGE ";
    case kExceptionObject: return "EXCEPTION ";
    case kGeneratorObject: return "SEQUENCE ";
    default: return "";
  }
}

const char* GranteeWord(int user_type) {
  switch (user_type) {
    case kViewUser: return "VIEW ";
    case kTriggerUser: return "TRIGGER ";
    case kProcedureCode: return "PROCEDURE ";
    case kFunctionCode: return "FUNCTION ";
    case kPackageCode: return "PACKAGE ";
    case kRoleUser: return "ROLE ";
    default: return "";
  }
}

}  // namespace

const DefinitionReader::KindReader DefinitionReader::kReaders[] = {
    {kView, &DefinitionReader::ReadView},
    {kTrigger, &DefinitionReader::ReadTrigger},
    {kProcedure, &DefinitionReader::ReadProcedure},
    {kFunction, &DefinitionReader::ReadFunction},
    {kPackage, &DefinitionReader::ReadPackage},
    {kPackageBody, &DefinitionReader::ReadPackageBody},
    {kException, &DefinitionReader::ReadException},
    {kIndex, &DefinitionReader::ReadIndex},
    {kConstraint, &DefinitionReader::ReadConstraint},
};

DefinitionReader::DefinitionReader(ibx::TIBSQL& main, const NameRules& names)
    : names_(names), queries_(main.Database(), main.Transaction()) {
  blob_.Database = main.Database();
  blob_.Transaction = main.Transaction();
}

Definition DefinitionReader::Read(const ObjectName& name, ObjectKind kind) {
  Definition definition;
  // A column's name has two parts, which its reader takes.
  if (kind == kComputedColumn) {
    ReadComputedColumn(name, definition);
    return definition;
  }
  for (const KindReader& reader : kReaders) {
    if (reader.kind == kind) (this->*reader.read)(name.name, definition);
  }
  return definition;
}

std::vector<DefinitionReader::Row> DefinitionReader::Query(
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
      row.values.push_back(field.IsBlob() ? blob_.ReadText(field)
                                          : WithoutTrailingBlanks(field.AsString()));
    }
    rows.push_back(std::move(row));
    sql->Next();
  }
  return rows;
}

std::string DefinitionReader::Name(const std::string& column) const {
  return names_.Write(names_.FromCatalog(column));
}

void DefinitionReader::Comment(const std::string& what, const std::string& text,
                               Definition& out) {
  out.comments.push_back({"COMMENT ON " + what + " IS " + Literal(text), false});
}

void DefinitionReader::Grants(const std::string& name, int object_type, int user_type,
                              Definition& out) {
  GrantRows(Query(kGrantsQuery,
                  {name, std::to_string(object_type), name, std::to_string(user_type)}),
            out);
}

void DefinitionReader::GrantRows(const std::vector<Row>& rows, Definition& out) {
  for (const Row& row : rows) {
    const char* privilege = PrivilegeWord(row[1].empty() ? ' ' : row[1][0]);
    if (privilege == nullptr) continue;
    std::string text = std::string("GRANT ") + privilege;
    if (!row.Null(3)) text += " (" + Name(row[3]) + ")";
    text += std::string(" ON ") + ObjectWord(row.Int(6)) + Name(row[5]) + " TO ";
    const int grantee_type = row.Int(4);
    if (grantee_type == kUserUser && names_.FromCatalog(row[0]) == "PUBLIC") {
      text += "PUBLIC";
    } else {
      text += GranteeWord(grantee_type) + Name(row[0]);
    }
    if (row.Int(2) != 0) text += " WITH GRANT OPTION";
    out.grants.push_back({text, false});
  }
}

void DefinitionReader::Uses(const std::string& name, const char* type, Definition& out) {
  for (const Row& row : Query(kUsesQuery, {name, type})) {
    out.uses.push_back(names_.FromCatalog(row[0]));
  }
}

std::string DefinitionReader::ParameterType(const Row& row) {
  const std::string source = names_.FromCatalog(row[1]);
  std::string text;
  bool own_type = false;
  if (row.Int(2) == 1) {
    text = row.Null(3) ? "TYPE OF " + names_.Write(source)
                       : "TYPE OF COLUMN " + Name(row[3]) + "." + Name(row[4]);
  } else if (!IsImplicitDomain(source)) {
    text = names_.Write(source);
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
    if (row.Int(kTypeColumn + 9) != 0) type.collation = row[kTypeColumn + 8];
    text = TypeText(type, true);
  }
  // A parameter of a domain's type keeps its own collation when it has one.
  if (!own_type && !row.Null(8) && row[8] != row[kTypeColumn + 10] &&
      !row[kTypeColumn + 8].empty()) {
    text += " COLLATE " + row[kTypeColumn + 8];
  }
  if (row.Int(5) == 1) text += " NOT NULL";
  if (!row[6].empty()) text += " " + row[6];
  return text;
}

std::string DefinitionReader::Parameters(const std::vector<Row>& rows,
                                         const std::string& routine,
                                         const char* comment_word, Definition& out) {
  std::vector<std::string> items;
  for (const Row& row : rows) {
    items.push_back(Name(row[0]) + " " + ParameterType(row));
    if (!row.Null(7)) {
      Comment(std::string(comment_word) + " PARAMETER " + routine + "." + Name(row[0]),
              row[7], out);
    }
  }
  if (items.empty()) return std::string();
  // One a line: a default's source may end in a comment ("--").
  std::string text = "(";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += items[i - 1].find("--") != std::string::npos ? "\n,\n" : ",\n";
    text += items[i];
  }
  if (items.back().find("--") != std::string::npos) text += "\n";
  return text + ")";
}

void DefinitionReader::ReadView(const std::string& name, Definition& out) {
  const std::vector<Row> view = Query(kViewQuery, {name});
  if (view.empty()) return;
  const std::string written = names_.Write(name);
  std::vector<std::string> columns;
  for (const Row& column : Query(kViewColumnsQuery, {name})) {
    columns.push_back(Name(column[0]));
    if (!column.Null(1)) Comment("COLUMN " + written + "." + Name(column[0]), column[1], out);
  }
  out.creates.push_back(
      {"CREATE VIEW " + written + " (" + Joined(columns) + ") AS\n" + view[0][0], false});
  if (!view[0].Null(1)) Comment("VIEW " + written, view[0][1], out);
  Grants(name, kRelationObject, kViewUser, out);
  // The server drops a view's triggers with it.
  for (const Row& trigger : Query(kRelationTriggersQuery, {name})) {
    ReadTrigger(names_.FromCatalog(trigger[0]), out);
    ++out.objects;
  }
}

void DefinitionReader::ReadTrigger(const std::string& name, Definition& out) {
  const std::vector<Row> rows = Query(kTriggerQuery, {name});
  if (rows.empty()) return;
  const Row& row = rows[0];
  const std::string written = names_.Write(name);
  std::string text = "CREATE TRIGGER " + written;
  if (!row.Null(0) && !row[0].empty()) text += " FOR " + Name(row[0]);
  text += row.Int(3) != 0 ? " INACTIVE " : " ACTIVE ";
  // The source holds its AS. Only the trigger's own SQL SECURITY is
  // written: one without follows its table's, whatever that is when it
  // runs.
  text += TriggerType(row.Long(1)) + " POSITION " + std::to_string(row.Int(2)) +
          SqlSecurity(kTriggerSecurityQuery, name, "\n") + "\n" + row[4];
  out.triggers.push_back({text, true});
  if (!row.Null(5)) Comment("TRIGGER " + written, row[5], out);
  Grants(name, kNone, kTriggerUser, out);
}

void DefinitionReader::ReadProcedure(const std::string& name, Definition& out) {
  const std::vector<Row> rows = Query(kProcedureQuery, {name});
  if (rows.empty()) return;
  const std::string written = names_.Write(name);
  std::vector<Row> inputs;
  std::vector<Row> outputs;
  for (Row& row : Query(kProcedureParametersQuery, {name})) {
    (row.Int(row.values.size() - 1) == 0 ? inputs : outputs).push_back(std::move(row));
  }
  std::string header = written + Parameters(inputs, written, "PROCEDURE", out);
  const std::string returns = Parameters(outputs, written, "PROCEDURE", out);
  if (!returns.empty()) header += "\nRETURNS " + returns;
  header += SqlSecurity(kProcedureSecurityQuery, name, "\n");
  // Created empty first and given its body later: routines that use each
  // other can then all be created. Firebird 4 refuses SUSPEND in a
  // procedure without outputs.
  out.creates.push_back({"CREATE PROCEDURE " + header + "\nAS\n" +
                             (returns.empty() ? "BEGIN END" : "BEGIN SUSPEND; END"),
                         true});
  out.bodies.push_back({"ALTER PROCEDURE " + header + "\nAS\n" + rows[0][0], true});
  out.whole.push_back({"CREATE PROCEDURE " + header + "\nAS\n" + rows[0][0], true});
  Uses(name, "5", out);
  if (!rows[0].Null(1)) Comment("PROCEDURE " + written, rows[0][1], out);
  Grants(name, kProcedureCode, kProcedureCode, out);
}

void DefinitionReader::ReadFunction(const std::string& name, Definition& out) {
  const std::vector<Row> rows = Query(kFunctionQuery, {name});
  if (rows.empty()) return;
  const Row& row = rows[0];
  const std::string written = names_.Write(name);
  if (row.Null(0) && !row.Null(2)) {
    ReadExternalFunction(name, out);
  } else {
    std::vector<Row> arguments;
    std::vector<Row> result;
    for (Row& argument : Query(kFunctionArgumentsQuery, {name})) {
      (argument.Null(0) ? result : arguments).push_back(std::move(argument));
    }
    std::string header = written + Parameters(arguments, written, "FUNCTION", out);
    if (!result.empty()) header += "\nRETURNS " + ParameterType(result[0]);
    if (row.Int(5) == 1) header += "\nDETERMINISTIC";
    header += SqlSecurity(kFunctionSecurityQuery, name, "\n");
    out.creates.push_back({"CREATE FUNCTION " + header + "\nAS\nBEGIN END", true});
    out.bodies.push_back({"ALTER FUNCTION " + header + "\nAS\n" + row[0], true});
    out.whole.push_back({"CREATE FUNCTION " + header + "\nAS\n" + row[0], true});
    Uses(name, "15", out);
  }
  if (!row.Null(1)) Comment("FUNCTION " + written, row[1], out);
  Grants(name, kFunctionCode, kFunctionCode, out);
}

void DefinitionReader::ReadExternalFunction(const std::string& name, Definition& out) {
  const std::vector<Row> rows = Query(kFunctionQuery, {name});
  const int returned = rows[0].Int(4);
  std::vector<std::string> arguments;
  std::string returns;
  for (const Row& row : Query(kExternalArgumentsQuery, {name})) {
    FieldType type;
    type.type = row.Int(2);
    type.sub_type = row.Int(3);
    type.length = row.Int(4);
    type.scale = row.Int(5);
    type.precision = row.Int(6);
    type.characters = row.Int(7);
    type.charset = row[8];
    const int mechanism = row.Int(1);
    std::string text = type.type == 261 ? "BLOB" : TypeText(type, false);
    if (row.Int(0) == returned) {
      if (returned != 0) {
        returns = "PARAMETER " + std::to_string(returned);
      } else {
        returns = text;
        const int kind = mechanism < 0 ? -mechanism : mechanism;
        if (kind == 0) returns += " BY VALUE";
        if (kind == 2) returns += " BY DESCRIPTOR";
        if (mechanism < 0) returns += " FREE_IT";
      }
      if (returned == 0) continue;
    }
    if (mechanism == 0) text += " BY VALUE";
    if (mechanism == 2) text += " BY DESCRIPTOR";
    if (mechanism == 5) text += " NULL";
    arguments.push_back(text);
  }
  std::string text = "DECLARE EXTERNAL FUNCTION " + names_.Write(name);
  if (!arguments.empty()) text += "\n" + Joined(arguments);
  text += "\nRETURNS " + returns + "\nENTRY_POINT " + Literal(rows[0][3]) +
          " MODULE_NAME " + Literal(rows[0][2]);
  out.creates.push_back({text, false});
}

void DefinitionReader::ReadPackage(const std::string& name, Definition& out) {
  const std::vector<Row> rows = Query(kPackageQuery, {name});
  if (rows.empty()) return;
  const std::string written = names_.Write(name);
  // The package's routines have no SQL SECURITY of their own: the
  // header's holds for them all.
  out.creates.push_back({"CREATE PACKAGE " + written +
                             SqlSecurity(kPackageSecurityQuery, name, " ") + " AS\n" +
                             rows[0][0],
                         true});
  if (!rows[0].Null(2)) Comment("PACKAGE " + written, rows[0][2], out);
  for (const Row& row : Query(kPackageCommentsQuery, {name, name, name, name})) {
    std::string what = row[0] + (row[2].empty() ? " " : " PARAMETER ") + written + "." +
                       Name(row[1]);
    if (!row[2].empty()) what += "." + Name(row[2]);
    Comment(what, row[3], out);
  }
  Grants(name, kPackageCode, kPackageCode, out);
}

void DefinitionReader::ReadPackageBody(const std::string& name, Definition& out) {
  const std::vector<Row> rows = Query(kPackageQuery, {name});
  if (rows.empty() || rows[0].Null(1)) return;
  out.bodies.push_back(
      {"CREATE PACKAGE BODY " + names_.Write(name) + " AS\n" + rows[0][1], true});
  out.whole = out.bodies;
  Uses(name, "19", out);
}

void DefinitionReader::ReadException(const std::string& name, Definition& out) {
  const std::vector<Row> rows = Query(kExceptionQuery, {name});
  if (rows.empty()) return;
  const std::string written = names_.Write(name);
  out.creates.push_back({"CREATE EXCEPTION " + written + " " + Literal(rows[0][0]), false});
  if (!rows[0].Null(1)) Comment("EXCEPTION " + written, rows[0][1], out);
  Grants(name, kExceptionObject, kNone, out);
}

std::string DefinitionReader::SqlSecurity(const char* query, const std::string& name,
                                          const char* before) {
  if (has_sql_security_ < 0) {
    has_sql_security_ = Query(kSqlSecurityColumnQuery, {}).empty() ? 0 : 1;
  }
  if (has_sql_security_ == 0) return "";
  const std::vector<Row> rows = Query(query, {name});
  if (rows.empty() || rows[0].Null(0)) return "";
  return before + std::string("SQL SECURITY ") + rows[0][0];
}

std::vector<std::string> DefinitionReader::IndexColumns(const std::string& index) {
  std::vector<std::string> columns;
  for (const Row& row : Query(kIndexSegmentsQuery, {index})) columns.push_back(Name(row[0]));
  return columns;
}

std::string DefinitionReader::IndexCondition(const std::string& index) {
  if (has_conditions_ < 0) {
    has_conditions_ = Query(kIndexConditionColumnQuery, {}).empty() ? 0 : 1;
  }
  if (has_conditions_ == 0) return "";
  const std::vector<Row> rows = Query(kIndexConditionQuery, {index});
  if (rows.empty() || rows[0].Null(0)) return "";
  // The server keeps the text as written, from its WHERE on.
  const std::string& text = rows[0][0];
  std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return "";
  std::string word = text.substr(start, 5);
  for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return word == "WHERE" ? text.substr(start) : "WHERE " + text.substr(start);
}

void DefinitionReader::ReadIndex(const std::string& name, Definition& out) {
  const std::vector<Row> rows = Query(kIndexQuery, {name});
  if (rows.empty()) return;
  const Row& row = rows[0];
  const std::string written = names_.Write(name);
  std::string text = "CREATE ";
  if (row.Int(1) == 1) text += "UNIQUE ";
  if (row.Int(2) == 1) text += "DESCENDING ";
  text += "INDEX " + written + " ON " + Name(row[0]);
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

void DefinitionReader::ReadConstraint(const std::string& name, Definition& out) {
  const std::vector<Row> rows = Query(kConstraintQuery, {name});
  if (rows.empty()) return;
  const Row& row = rows[0];
  const std::string type = row[0];
  std::string text = "ALTER TABLE " + Name(row[1]) + " ADD ";
  // Names the server made are left to the server again.
  if (name.compare(0, 6, "INTEG_") != 0) text += "CONSTRAINT " + names_.Write(name) + " ";
  if (type == "CHECK") {
    const std::vector<Row> check = Query(kCheckQuery, {name});
    if (check.empty()) return;
    out.creates.push_back({text + check[0][0], false});
    return;
  }
  const std::string index = names_.FromCatalog(row[2]);
  text += type + " (" + Joined(IndexColumns(index)) + ")";
  if (type == "FOREIGN KEY") {
    const std::vector<Row> key = Query(kForeignKeyQuery, {name});
    if (key.empty()) return;
    text += " REFERENCES " + Name(key[0][2]) + " (" +
            Joined(IndexColumns(names_.FromCatalog(key[0][3]))) + ")";
    if (!key[0][0].empty() && key[0][0] != "RESTRICT") text += " ON UPDATE " + key[0][0];
    if (!key[0][1].empty() && key[0][1] != "RESTRICT") text += " ON DELETE " + key[0][1];
  }
  if (index.compare(0, 4, "RDB$") != 0 && index != name) {
    text += std::string(" USING ") + (row.Int(3) == 1 ? "DESCENDING " : "") + "INDEX " +
            names_.Write(index);
  } else if (row.Int(3) == 1 && index == name) {
    text += " USING DESCENDING INDEX " + names_.Write(index);
  }
  out.creates.push_back({text, false});
}

}  // namespace mdprune

namespace mdprune {

void DefinitionReader::ReadComputedColumn(const ObjectName& name, Definition& out) {
  const std::string& table = name.table;
  const std::string& column = name.name;
  const std::vector<Row> rows = Query(kComputedColumnQuery, {table, column});
  if (rows.empty()) return;
  const Row& row = rows[0];
  const std::string written = names_.Write(table);
  const std::string field = names_.Write(column);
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
  const std::string type = derived_decfloat ? "" : ParameterType(row) + " ";
  out.creates.push_back({"ALTER TABLE " + written + " ADD " + field + " " + type +
                             "COMPUTED BY " + expression,
                         false});
  // Added last; put back where it stood.
  out.creates.push_back({"ALTER TABLE " + written + " ALTER COLUMN " + field +
                             " POSITION " + row[position],
                         false});
  if (!row.Null(7)) Comment("COLUMN " + written + "." + field, row[7], out);
  GrantRows(Query(kColumnGrantsQuery, {table, column}), out);
}

}  // namespace mdprune
