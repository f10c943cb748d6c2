// A dropped exception's definition: its message.
#include "recreate/exception_definitions.h"

#include <vector>

#include "recreate/field_type.h"

namespace mdprune {

namespace {

// The exception is looked up by its name as the engine holds it, and only the first row found is
// used.
const char kExceptionQuery[] =
    "select e.rdb$message, e.rdb$description from rdb$exceptions e "
    "where e.rdb$exception_name = ?";

}  // namespace

ExceptionDefinitions::ExceptionDefinitions(CatalogReader& catalog, GrantDefinitions& grants)
    : catalog_(catalog), grants_(grants) {}

void ExceptionDefinitions::Read(const std::string& name, Definition& out) {
  const std::vector<CatalogReader::Row> rows = catalog_.Query(kExceptionQuery, {name});
  if (rows.empty()) return;
  const std::string written = catalog_.names().Write(name);
  // The message goes through Literal, so a message whose bytes are not valid UTF-8 is written as
  // an x'...' hexadecimal string.
  out.creates.push_back({"CREATE EXCEPTION " + written + " " + Literal(rows[0][0]), false});
  // A NULL description writes no COMMENT ON statement, but an empty one still writes one.
  if (!rows[0].Null(1)) Comment("EXCEPTION " + written, rows[0][1], out);
  // The privileges are looked up by the raw name, not by the written one.
  grants_.Grants(name, GrantDefinitions::kExceptionObject, GrantDefinitions::kNone, out);
}

}  // namespace mdprune
