// A dropped trigger's definition, its type written back as words.
#include "recreate/trigger_definitions.h"

#include <vector>

namespace mdprune {

namespace {

using Row = CatalogReader::Row;

// The engine's name and the entry point are those of a trigger of a
// plug-in engine, NULL for PSQL.
const char kTriggerQuery[] =
    "select t.rdb$relation_name, t.rdb$trigger_type, t.rdb$trigger_sequence, "
    "t.rdb$trigger_inactive, t.rdb$trigger_source, t.rdb$description, "
    "t.rdb$engine_name, t.rdb$entrypoint "
    "from rdb$triggers t where t.rdb$trigger_name = ?";
// A trigger's own SQL SECURITY, as its clause's word; NULL when it has
// none (it then follows its table).
const char kTriggerSecurityQuery[] =
    "select case x.rdb$sql_security when true then 'DEFINER' when false then 'INVOKER' "
    "end from rdb$triggers x where x.rdb$trigger_name = ?";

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

TriggerDefinitions::TriggerDefinitions(CatalogReader& catalog, GrantDefinitions& grants)
    : catalog_(catalog), grants_(grants) {}

void TriggerDefinitions::Read(const std::string& name, Definition& out) {
  const std::vector<Row> rows = catalog_.Query(kTriggerQuery, {name});
  if (rows.empty()) return;
  const Row& row = rows[0];
  const std::string written = catalog_.names().Write(name);
  std::string text = "CREATE TRIGGER " + written;
  if (!row.Null(0) && !row[0].empty()) text += " FOR " + catalog_.Name(row[0]);
  text += row.Int(3) != 0 ? " INACTIVE " : " ACTIVE ";
  text += TriggerType(row.Long(1)) + " POSITION " + std::to_string(row.Int(2));
  if (!row.Null(6)) {
    // Of a plug-in engine, which takes no SQL SECURITY.
    text += "\n" + catalog_.ExternalClause(row[7], row[6], row.Null(4) ? nullptr : &row[4]);
  } else {
    // The source holds its AS. Only the trigger's own SQL SECURITY is
    // written: one without follows its table's, whatever that is when it
    // runs.
    text += catalog_.SqlSecurity(kTriggerSecurityQuery, name, "\n") + "\n" + row[4];
  }
  // A view's trigger is read with the view and again when dropped alone.
  out.triggers.push_back({text, true, true});
  if (!row.Null(5)) {
    Comment("TRIGGER " + written, row[5], out);
    out.comments.back().shared = true;
  }
  grants_.Grants(name, GrantDefinitions::kNone, GrantDefinitions::kTriggerUser, out);
}

}  // namespace mdprune
