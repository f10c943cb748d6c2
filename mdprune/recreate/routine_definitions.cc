// Dropped routines' definitions: their headers, bodies and what they use.
#include "recreate/routine_definitions.h"

#include <utility>

#include "recreate/field_type.h"
#include "recreate/parameter_type.h"

namespace mdprune {

namespace {

using Row = CatalogReader::Row;

// The engine's name and the entry point are those of an external
// procedure, NULL for PSQL.
const char kProcedureQuery[] =
    "select p.rdb$procedure_source, p.rdb$description, p.rdb$engine_name, "
    "p.rdb$entrypoint from rdb$procedures p "
    "where p.rdb$procedure_name = ? and p.rdb$package_name is null";
// Parameters and arguments in the columns ParameterType reads, then the
// parameter's type (input or output) or the argument's position.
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
// A UDF (DECLARE EXTERNAL FUNCTION) has a module's name, a function of a
// plug-in engine the engine's name; both have an entry point.
const char kFunctionQuery[] =
    "select f.rdb$function_source, f.rdb$description, f.rdb$module_name, "
    "f.rdb$entrypoint, f.rdb$return_argument, f.rdb$deterministic_flag, "
    "f.rdb$engine_name "
    "from rdb$functions f where f.rdb$function_name = ? and f.rdb$package_name is null";
// Takes the columns and order of the procedure parameters query, but ends in the argument's
// position instead of the parameter's type. The row of the returned value has a NULL name, which
// is how ReadFunction tells it apart from the arguments.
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
// Column 1, the body's source, is NULL for a package without a body, and ReadPackageBody then adds
// nothing.
const char kPackageQuery[] =
    "select p.rdb$package_header_source, p.rdb$package_body_source, p.rdb$description "
    "from rdb$packages p where p.rdb$package_name = ?";
// The comments on a package's routines and their parameters, the public
// ones (`flag` "0", declared in the header) or the private ones ("1", only
// in the body): the kind word, the routine, the parameter (empty for the
// routine itself), the text.
#define MDPRUNE_PACKAGE_COMMENTS(flag)                                                     \
  "select 'PROCEDURE', p.rdb$procedure_name, '', p.rdb$description "                       \
  "from rdb$procedures p where p.rdb$package_name = ? and p.rdb$description is not null "  \
  "and coalesce(p.rdb$private_flag, 0) = " flag " "                                        \
  "union all select 'PROCEDURE', pp.rdb$procedure_name, pp.rdb$parameter_name, "           \
  "pp.rdb$description from rdb$procedure_parameters pp join rdb$procedures p "             \
  "on p.rdb$package_name = pp.rdb$package_name "                                           \
  "and p.rdb$procedure_name = pp.rdb$procedure_name "                                      \
  "where pp.rdb$package_name = ? and pp.rdb$description is not null "                      \
  "and coalesce(p.rdb$private_flag, 0) = " flag " "                                        \
  "union all select 'FUNCTION', f.rdb$function_name, '', f.rdb$description "               \
  "from rdb$functions f where f.rdb$package_name = ? and f.rdb$description is not null "   \
  "and coalesce(f.rdb$private_flag, 0) = " flag " "                                        \
  "union all select 'FUNCTION', a.rdb$function_name, a.rdb$argument_name, "                \
  "a.rdb$description from rdb$function_arguments a join rdb$functions f "                  \
  "on f.rdb$package_name = a.rdb$package_name "                                            \
  "and f.rdb$function_name = a.rdb$function_name "                                         \
  "where a.rdb$package_name = ? and a.rdb$description is not null "                        \
  "and a.rdb$argument_name is not null and coalesce(f.rdb$private_flag, 0) = " flag
// Each of the four selects has its own "?", so PackageComments binds the package's name four
// times. coalesce counts a NULL private flag as public.
const char kPublicCommentsQuery[] = MDPRUNE_PACKAGE_COMMENTS("0");
// The same query with the flag "1" reads the routines declared only in the body; ReadPackageBody
// adds their comments.
const char kPrivateCommentsQuery[] = MDPRUNE_PACKAGE_COMMENTS("1");
#undef MDPRUNE_PACKAGE_COMMENTS
// An object's own SQL SECURITY, as its clause's word; NULL when it has
// none (it then follows the database).
#define MDPRUNE_SQL_SECURITY(table) \
  "select case x.rdb$sql_security when true then 'DEFINER' when false then 'INVOKER' " \
  "end from " table " x where "
// The macro ends in "where ", and the adjacent literal completes the condition, so a routine
// inside a package is never matched.
const char kProcedureSecurityQuery[] = MDPRUNE_SQL_SECURITY("rdb$procedures")
    "x.rdb$procedure_name = ? and x.rdb$package_name is null";
const char kFunctionSecurityQuery[] = MDPRUNE_SQL_SECURITY("rdb$functions")
    "x.rdb$function_name = ? and x.rdb$package_name is null";
// Only the package's name is matched here, with no package column to test.
const char kPackageSecurityQuery[] = MDPRUNE_SQL_SECURITY("rdb$packages")
    "x.rdb$package_name = ?";
#undef MDPRUNE_SQL_SECURITY
// What an object uses, by the catalog's codes of its kind.
const char kUsesQuery[] =
    "select distinct d.rdb$depended_on_name from rdb$dependencies d "
    "where d.rdb$dependent_name = ? and d.rdb$dependent_type = ?";

}  // namespace

// Only stores the two references; no query runs until a Read... call.
RoutineDefinitions::RoutineDefinitions(CatalogReader& catalog, GrantDefinitions& grants)
    : catalog_(catalog), grants_(grants) {}

// Appends each distinct name the object depends on, in the query's order, passed through
// names().FromCatalog. What `out.uses` already held is kept, so a name already there may be added
// again.
void RoutineDefinitions::Uses(const std::string& name, const char* type, Definition& out) {
  for (const Row& row : catalog_.Query(kUsesQuery, {name, type})) {
    out.uses.push_back(catalog_.names().FromCatalog(row[0]));
  }
}

std::string RoutineDefinitions::Parameters(const std::vector<Row>& rows,
                                           const std::string& routine,
                                           const char* comment_word, Definition& out) {
  std::vector<std::string> items;
  for (const Row& row : rows) {
    // Columns 0 and 7 are the parameter's name and description; the whole row goes to
    // ParameterType.
    items.push_back(catalog_.Name(row[0]) + " " + ParameterType(catalog_, row));
    // Each comment is added under a label such as "PROCEDURE PARAMETER P.A", in row order.
    if (!row.Null(7)) {
      Comment(std::string(comment_word) + " PARAMETER " + routine + "." +
                  catalog_.Name(row[0]),
              row[7], out);
    }
  }
  // With no rows nothing is written, not even "()", so the header is the bare name.
  if (items.empty()) return std::string();
  // One a line: a default's source may end in a comment ("--").
  std::string text = "(";
  for (std::size_t i = 0; i < items.size(); ++i) {
    // After an item holding "--" the comma goes on a line of its own, so the comment cannot
    // swallow it. For example, "A INTEGER" and "B INTEGER = 1 -- one" give "(A INTEGER,\nB INTEGER
    // = 1 -- one\n)". A "--" inside a string literal also matches and only adds line breaks.
    if (i > 0) text += items[i - 1].find("--") != std::string::npos ? "\n,\n" : ",\n";
    text += items[i];
  }
  // Likewise the closing parenthesis moves to a new line after such a last item.
  if (items.back().find("--") != std::string::npos) text += "\n";
  return text + ")";
}

void RoutineDefinitions::ReadProcedure(const std::string& name, Definition& out) {
  // The columns are the source, description, engine and entry point; only the first row is read.
  const std::vector<Row> rows = catalog_.Query(kProcedureQuery, {name});
  if (rows.empty()) return;
  const std::string written = catalog_.names().Write(name);
  std::vector<Row> inputs;
  std::vector<Row> outputs;
  // The last column is the parameter's type, 0 for inputs. The query orders by type, then number,
  // so each list keeps the declared order.
  for (Row& row : catalog_.Query(kProcedureParametersQuery, {name})) {
    (row.Int(row.values.size() - 1) == 0 ? inputs : outputs).push_back(std::move(row));
  }
  // Inputs are read before outputs, so their comments come first in `out.comments`. The header
  // looks like "P(A INTEGER)\nRETURNS (R INTEGER)".
  std::string header = written + Parameters(inputs, written, "PROCEDURE", out);
  const std::string returns = Parameters(outputs, written, "PROCEDURE", out);
  if (!returns.empty()) header += "\nRETURNS " + returns;
  // A non-NULL engine marks an external procedure; its source goes to ExternalClause only when it
  // is not NULL.
  if (!rows[0].Null(2)) {
    // Of a plug-in engine: created whole, as it has no body that could use
    // what comes after it, and without SQL SECURITY, which Firebird
    // refuses there.
    const Row& row = rows[0];
    out.creates.push_back(
        {"CREATE PROCEDURE " + header + "\n" +
             catalog_.ExternalClause(row[3], row[2], row.Null(0) ? nullptr : &row[0]),
         true});
  } else {
    // This is added before the three statements below are built, so each of them carries the
    // clause.
    header += catalog_.SqlSecurity(kProcedureSecurityQuery, name, "\n");
    // Created empty first and given its body later: routines that use each
    // other can then all be created. Firebird 4 refuses SUSPEND in a
    // procedure without outputs.
    out.creates.push_back({"CREATE PROCEDURE " + header + "\nAS\n" +
                               (returns.empty() ? "BEGIN END" : "BEGIN SUSPEND; END"),
                           true});
    // The ALTER later gives the stub its real body, while `whole` holds the same procedure as one
    // CREATE. All three share one header, so their signatures match.
    out.bodies.push_back({"ALTER PROCEDURE " + header + "\nAS\n" + rows[0][0], true});
    out.whole.push_back({"CREATE PROCEDURE " + header + "\nAS\n" + rows[0][0], true});
    // Dependencies are read only for PSQL procedures; "5" is the dependent type passed for them.
    Uses(name, "5", out);
  }
  // The procedure's own comment follows its parameters' comments.
  if (!rows[0].Null(1)) Comment("PROCEDURE " + written, rows[0][1], out);
  grants_.Grants(name, GrantDefinitions::kProcedureCode, GrantDefinitions::kProcedureCode,
                 out);
}

void RoutineDefinitions::ReadFunction(const std::string& name, Definition& out) {
  const std::vector<Row> rows = catalog_.Query(kFunctionQuery, {name});
  if (rows.empty()) return;
  // The columns are the source, description, module, entry point, returned argument, deterministic
  // flag and engine.
  const Row& row = rows[0];
  const std::string written = catalog_.names().Write(name);
  // No engine, no source and a module name mark a UDF. ReadExternalFunction queries it again by
  // name, and its comment and privileges are still added below.
  if (row.Null(6) && row.Null(0) && !row.Null(2)) {
    ReadExternalFunction(name, out);
  } else {
    std::vector<Row> arguments;
    std::vector<Row> result;
    for (Row& argument : catalog_.Query(kFunctionArgumentsQuery, {name})) {
      (argument.Null(0) ? result : arguments).push_back(std::move(argument));
    }
    std::string header = written + Parameters(arguments, written, "FUNCTION", out);
    if (!result.empty()) header += "\nRETURNS " + ParameterType(catalog_, result[0]);
    // Only a flag of exactly 1 writes DETERMINISTIC; any other value leaves it out.
    if (row.Int(5) == 1) header += "\nDETERMINISTIC";
    if (!row.Null(6)) {
      // Of a plug-in engine: as such a procedure.
      out.creates.push_back(
          {"CREATE FUNCTION " + header + "\n" +
               catalog_.ExternalClause(row[3], row[6], row.Null(0) ? nullptr : &row[0]),
           true});
    } else {
      header += catalog_.SqlSecurity(kFunctionSecurityQuery, name, "\n");
      // Unlike a procedure's stub, a function's stub is always "BEGIN END".
      out.creates.push_back({"CREATE FUNCTION " + header + "\nAS\nBEGIN END", true});
      out.bodies.push_back({"ALTER FUNCTION " + header + "\nAS\n" + row[0], true});
      out.whole.push_back({"CREATE FUNCTION " + header + "\nAS\n" + row[0], true});
      // "15" is the dependent type passed for functions.
      Uses(name, "15", out);
    }
  }
  // This is reached for every kind of function, UDFs included.
  if (!row.Null(1)) Comment("FUNCTION " + written, row[1], out);
  grants_.Grants(name, GrantDefinitions::kFunctionCode, GrantDefinitions::kFunctionCode,
                 out);
}

// Runs kFunctionQuery again and reads rows[0] without a check, so it relies on ReadFunction having
// found the row.
void RoutineDefinitions::ReadExternalFunction(const std::string& name, Definition& out) {
  const std::vector<Row> rows = catalog_.Query(kFunctionQuery, {name});
  // This is the position of the argument that is the result. A value of 0 means the result is its
  // own row; any other number means the result comes back through that argument.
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
    // Type 261 is written as a bare BLOB; every other type goes through TypeText.
    std::string text = type.type == 261 ? "BLOB" : TypeText(type, false);
    // A negative mechanism adds FREE_IT, and its absolute value picks the passing: 0 gives BY
    // VALUE, 2 gives BY DESCRIPTOR, and others add nothing. For example, with returned 0 and
    // mechanism -2 the result is `text` plus " BY DESCRIPTOR FREE_IT".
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
      // A result returned through a parameter stays in the argument list with its own mechanism;
      // the row at position 0 does not.
      if (returned == 0) continue;
    }
    // Only 0, 2 and 5 add words; any other mechanism leaves the bare type.
    if (mechanism == 0) text += " BY VALUE";
    if (mechanism == 2) text += " BY DESCRIPTOR";
    if (mechanism == 5) text += " NULL";
    arguments.push_back(text);
  }
  std::string text = "DECLARE EXTERNAL FUNCTION " + catalog_.names().Write(name);
  if (!arguments.empty()) text += "\n" + Joined(arguments);
  text += "\nRETURNS " + returns + "\nENTRY_POINT " + Literal(rows[0][3]) +
          " MODULE_NAME " + Literal(rows[0][2]);
  // A UDF gets no stub, body or uses; it is declared once, whole.
  out.creates.push_back({text, false});
}

void RoutineDefinitions::ReadPackage(const std::string& name, Definition& out) {
  const std::vector<Row> rows = catalog_.Query(kPackageQuery, {name});
  // Nothing is added for a package the catalog lacks.
  if (rows.empty()) return;
  const std::string written = catalog_.names().Write(name);
  // The package's routines have no SQL SECURITY of their own: the
  // header's holds for them all.
  out.creates.push_back({"CREATE PACKAGE " + written +
                             catalog_.SqlSecurity(kPackageSecurityQuery, name, " ") +
                             " AS\n" + rows[0][0],
                         true});
  if (!rows[0].Null(2)) Comment("PACKAGE " + written, rows[0][2], out);
  // Only the public routines' comments go with the header; the private ones come with the body.
  PackageComments(kPublicCommentsQuery, name, out);
  grants_.Grants(name, GrantDefinitions::kPackageCode, GrantDefinitions::kPackageCode, out);
}

void RoutineDefinitions::ReadPackageBody(const std::string& name, Definition& out) {
  const std::vector<Row> rows = catalog_.Query(kPackageQuery, {name});
  // Also adds nothing when the package has no body.
  if (rows.empty() || rows[0].Null(1)) return;
  out.bodies.push_back(
      {"CREATE PACKAGE BODY " + catalog_.names().Write(name) + " AS\n" + rows[0][1], true});
  // Replaces `out.whole` with a copy of all of `out.bodies`, the body just added included, since
  // that body is already complete.
  out.whole = out.bodies;
  // "19" is the dependent type passed for a package body; the header's uses are not read.
  Uses(name, "19", out);
  // The private routines go with the body, and their comments with them.
  PackageComments(kPrivateCommentsQuery, name, out);
}

void RoutineDefinitions::PackageComments(const char* query, const std::string& name,
                                         Definition& out) {
  const std::string written = catalog_.names().Write(name);
  // All four placeholders of the comment query take the package's name.
  for (const Row& row : catalog_.Query(query, {name, name, name, name})) {
    // A routine row gives, for example, "FUNCTION PK.FPRIV", and a parameter row gives "PROCEDURE
    // PARAMETER PK.PRIV.X". Routine and parameter names go through catalog_.Name.
    std::string what = row[0] + (row[2].empty() ? " " : " PARAMETER ") + written + "." +
                       catalog_.Name(row[1]);
    if (!row[2].empty()) what += "." + catalog_.Name(row[2]);
    Comment(what, row[3], out);
  }
}

}  // namespace mdprune
