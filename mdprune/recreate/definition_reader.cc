#include "recreate/definition_reader.h"

#include <cctype>
#include <utility>

#include "objects/column_name.h"
#include "recreate/field_type.h"
#include "recreate/parameter_type.h"

namespace mdprune {

namespace {

using Row = CatalogReader::Row;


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
    {kComputedColumn, &DefinitionReader::ReadComputedColumn},
};

DefinitionReader::DefinitionReader(ibx::TIBSQL& main, const NameRules& names)
    : catalog_(main, names), grants_(catalog_) {}

Definition DefinitionReader::Read(const std::string& name, ObjectKind kind) {
  Definition definition;
  for (const KindReader& reader : kReaders) {
    if (reader.kind == kind) (this->*reader.read)(name, definition);
  }
  return definition;
}

void DefinitionReader::Uses(const std::string& name, const char* type, Definition& out) {
  for (const Row& row : catalog_.Query(kUsesQuery, {name, type})) {
    out.uses.push_back(catalog_.names().FromCatalog(row[0]));
  }
}

std::string DefinitionReader::Parameters(const std::vector<Row>& rows,
                                         const std::string& routine,
                                         const char* comment_word, Definition& out) {
  std::vector<std::string> items;
  for (const Row& row : rows) {
    items.push_back(catalog_.Name(row[0]) + " " + ParameterType(catalog_, row));
    if (!row.Null(7)) {
      Comment(std::string(comment_word) + " PARAMETER " + routine + "." +
                  catalog_.Name(row[0]),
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
  const std::vector<Row> view = catalog_.Query(kViewQuery, {name});
  if (view.empty()) return;
  const std::string written = catalog_.names().Write(name);
  std::vector<std::string> columns;
  for (const Row& column : catalog_.Query(kViewColumnsQuery, {name})) {
    columns.push_back(catalog_.Name(column[0]));
    if (!column.Null(1)) {
      Comment("COLUMN " + written + "." + catalog_.Name(column[0]), column[1], out);
    }
  }
  out.creates.push_back(
      {"CREATE VIEW " + written + " (" + Joined(columns) + ") AS\n" + view[0][0], false});
  if (!view[0].Null(1)) Comment("VIEW " + written, view[0][1], out);
  grants_.Grants(name, GrantDefinitions::kRelationObject, GrantDefinitions::kViewUser, out);
  // The server drops a view's triggers with it.
  for (const Row& trigger : catalog_.Query(kRelationTriggersQuery, {name})) {
    ReadTrigger(catalog_.names().FromCatalog(trigger[0]), out);
    ++out.objects;
  }
}

void DefinitionReader::ReadTrigger(const std::string& name, Definition& out) {
  const std::vector<Row> rows = catalog_.Query(kTriggerQuery, {name});
  if (rows.empty()) return;
  const Row& row = rows[0];
  const std::string written = catalog_.names().Write(name);
  std::string text = "CREATE TRIGGER " + written;
  if (!row.Null(0) && !row[0].empty()) text += " FOR " + catalog_.Name(row[0]);
  text += row.Int(3) != 0 ? " INACTIVE " : " ACTIVE ";
  // The source holds its AS. Only the trigger's own SQL SECURITY is
  // written: one without follows its table's, whatever that is when it
  // runs.
  text += TriggerType(row.Long(1)) + " POSITION " + std::to_string(row.Int(2)) +
          catalog_.SqlSecurity(kTriggerSecurityQuery, name, "\n") + "\n" + row[4];
  out.triggers.push_back({text, true});
  if (!row.Null(5)) Comment("TRIGGER " + written, row[5], out);
  grants_.Grants(name, GrantDefinitions::kNone, GrantDefinitions::kTriggerUser, out);
}

void DefinitionReader::ReadProcedure(const std::string& name, Definition& out) {
  const std::vector<Row> rows = catalog_.Query(kProcedureQuery, {name});
  if (rows.empty()) return;
  const std::string written = catalog_.names().Write(name);
  std::vector<Row> inputs;
  std::vector<Row> outputs;
  for (Row& row : catalog_.Query(kProcedureParametersQuery, {name})) {
    (row.Int(row.values.size() - 1) == 0 ? inputs : outputs).push_back(std::move(row));
  }
  std::string header = written + Parameters(inputs, written, "PROCEDURE", out);
  const std::string returns = Parameters(outputs, written, "PROCEDURE", out);
  if (!returns.empty()) header += "\nRETURNS " + returns;
  header += catalog_.SqlSecurity(kProcedureSecurityQuery, name, "\n");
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
  grants_.Grants(name, GrantDefinitions::kProcedureCode, GrantDefinitions::kProcedureCode,
                 out);
}

void DefinitionReader::ReadFunction(const std::string& name, Definition& out) {
  const std::vector<Row> rows = catalog_.Query(kFunctionQuery, {name});
  if (rows.empty()) return;
  const Row& row = rows[0];
  const std::string written = catalog_.names().Write(name);
  if (row.Null(0) && !row.Null(2)) {
    ReadExternalFunction(name, out);
  } else {
    std::vector<Row> arguments;
    std::vector<Row> result;
    for (Row& argument : catalog_.Query(kFunctionArgumentsQuery, {name})) {
      (argument.Null(0) ? result : arguments).push_back(std::move(argument));
    }
    std::string header = written + Parameters(arguments, written, "FUNCTION", out);
    if (!result.empty()) header += "\nRETURNS " + ParameterType(catalog_, result[0]);
    if (row.Int(5) == 1) header += "\nDETERMINISTIC";
    header += catalog_.SqlSecurity(kFunctionSecurityQuery, name, "\n");
    out.creates.push_back({"CREATE FUNCTION " + header + "\nAS\nBEGIN END", true});
    out.bodies.push_back({"ALTER FUNCTION " + header + "\nAS\n" + row[0], true});
    out.whole.push_back({"CREATE FUNCTION " + header + "\nAS\n" + row[0], true});
    Uses(name, "15", out);
  }
  if (!row.Null(1)) Comment("FUNCTION " + written, row[1], out);
  grants_.Grants(name, GrantDefinitions::kFunctionCode, GrantDefinitions::kFunctionCode,
                 out);
}

void DefinitionReader::ReadExternalFunction(const std::string& name, Definition& out) {
  const std::vector<Row> rows = catalog_.Query(kFunctionQuery, {name});
  const int returned = rows[0].Int(4);
  std::vector<std::string> arguments;
  std::string returns;
  for (const Row& row : catalog_.Query(kExternalArgumentsQuery, {name})) {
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
  std::string text = "DECLARE EXTERNAL FUNCTION " + catalog_.names().Write(name);
  if (!arguments.empty()) text += "\n" + Joined(arguments);
  text += "\nRETURNS " + returns + "\nENTRY_POINT " + Literal(rows[0][3]) +
          " MODULE_NAME " + Literal(rows[0][2]);
  out.creates.push_back({text, false});
}

void DefinitionReader::ReadPackage(const std::string& name, Definition& out) {
  const std::vector<Row> rows = catalog_.Query(kPackageQuery, {name});
  if (rows.empty()) return;
  const std::string written = catalog_.names().Write(name);
  // The package's routines have no SQL SECURITY of their own: the
  // header's holds for them all.
  out.creates.push_back({"CREATE PACKAGE " + written +
                             catalog_.SqlSecurity(kPackageSecurityQuery, name, " ") +
                             " AS\n" + rows[0][0],
                         true});
  if (!rows[0].Null(2)) Comment("PACKAGE " + written, rows[0][2], out);
  for (const Row& row : catalog_.Query(kPackageCommentsQuery, {name, name, name, name})) {
    std::string what = row[0] + (row[2].empty() ? " " : " PARAMETER ") + written + "." +
                       catalog_.Name(row[1]);
    if (!row[2].empty()) what += "." + catalog_.Name(row[2]);
    Comment(what, row[3], out);
  }
  grants_.Grants(name, GrantDefinitions::kPackageCode, GrantDefinitions::kPackageCode, out);
}

void DefinitionReader::ReadPackageBody(const std::string& name, Definition& out) {
  const std::vector<Row> rows = catalog_.Query(kPackageQuery, {name});
  if (rows.empty() || rows[0].Null(1)) return;
  out.bodies.push_back(
      {"CREATE PACKAGE BODY " + catalog_.names().Write(name) + " AS\n" + rows[0][1], true});
  out.whole = out.bodies;
  Uses(name, "19", out);
}

void DefinitionReader::ReadException(const std::string& name, Definition& out) {
  const std::vector<Row> rows = catalog_.Query(kExceptionQuery, {name});
  if (rows.empty()) return;
  const std::string written = catalog_.names().Write(name);
  out.creates.push_back({"CREATE EXCEPTION " + written + " " + Literal(rows[0][0]), false});
  if (!rows[0].Null(1)) Comment("EXCEPTION " + written, rows[0][1], out);
  grants_.Grants(name, GrantDefinitions::kExceptionObject, GrantDefinitions::kNone, out);
}

std::vector<std::string> DefinitionReader::IndexColumns(const std::string& index) {
  std::vector<std::string> columns;
  for (const Row& row : catalog_.Query(kIndexSegmentsQuery, {index})) {
    columns.push_back(catalog_.Name(row[0]));
  }
  return columns;
}

std::string DefinitionReader::IndexCondition(const std::string& index) {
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

void DefinitionReader::ReadIndex(const std::string& name, Definition& out) {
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

void DefinitionReader::ReadConstraint(const std::string& name, Definition& out) {
  const std::vector<Row> rows = catalog_.Query(kConstraintQuery, {name});
  if (rows.empty()) return;
  const Row& row = rows[0];
  const std::string type = row[0];
  std::string text = "ALTER TABLE " + catalog_.Name(row[1]) + " ADD ";
  // Names the server made are left to the server again.
  if (name.compare(0, 6, "INTEG_") != 0) {
    text += "CONSTRAINT " + catalog_.names().Write(name) + " ";
  }
  if (type == "CHECK") {
    const std::vector<Row> check = catalog_.Query(kCheckQuery, {name});
    if (check.empty()) return;
    out.creates.push_back({text + check[0][0], false});
    return;
  }
  const std::string index = catalog_.names().FromCatalog(row[2]);
  text += type + " (" + Joined(IndexColumns(index)) + ")";
  if (type == "FOREIGN KEY") {
    const std::vector<Row> key = catalog_.Query(kForeignKeyQuery, {name});
    if (key.empty()) return;
    text += " REFERENCES " + catalog_.Name(key[0][2]) + " (" +
            Joined(IndexColumns(catalog_.names().FromCatalog(key[0][3]))) + ")";
    if (!key[0][0].empty() && key[0][0] != "RESTRICT") text += " ON UPDATE " + key[0][0];
    if (!key[0][1].empty() && key[0][1] != "RESTRICT") text += " ON DELETE " + key[0][1];
  }
  if (index.compare(0, 4, "RDB$") != 0 && index != name) {
    text += std::string(" USING ") + (row.Int(3) == 1 ? "DESCENDING " : "") + "INDEX " +
            catalog_.names().Write(index);
  } else if (row.Int(3) == 1 && index == name) {
    text += " USING DESCENDING INDEX " + catalog_.names().Write(index);
  }
  out.creates.push_back({text, false});
}

}  // namespace mdprune

namespace mdprune {

void DefinitionReader::ReadComputedColumn(const std::string& name, Definition& out) {
  std::string table;
  std::string column;
  SplitColumnName(name, table, column);
  const std::vector<Row> rows = catalog_.Query(kComputedColumnQuery, {table, column});
  if (rows.empty()) return;
  const Row& row = rows[0];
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
                         false});
  if (!row.Null(7)) Comment("COLUMN " + written + "." + field, row[7], out);
  grants_.ColumnGrants(table, column, out);
}

}  // namespace mdprune
