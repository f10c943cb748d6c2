// Other attachments' compiled statements, matched against the run's objects
// by their own names and by the names their texts refer to.

#include "live/compiled_statements.h"

#include <set>
#include <utility>

#include "TIBBlobStream.h"
#include "TIBSQL.h"
#include "scans/source_references.h"

namespace mdprune {
namespace {

const char kTableThere[] =
    "select 1 from rdb$relations where rdb$relation_name = 'MON$COMPILED_STATEMENTS'";

// A statement prepared in an attachment, and the code that a statement
// running there calls (a procedure's, a trigger's): each has a compiled
// statement of its own. The blob text is not sorted, so the two parts are
// joined as they are and told apart by their ids.
const char kCompiled[] =
    "select s.mon$attachment_id, c.mon$compiled_statement_id, trim(c.mon$object_name), "
    "c.mon$object_type, trim(c.mon$package_name), c.mon$sql_text "
    "from mon$statements s join mon$compiled_statements c "
    "on c.mon$compiled_statement_id = s.mon$compiled_statement_id "
    "where s.mon$attachment_id <> current_connection "
    "union all "
    "select s.mon$attachment_id, c.mon$compiled_statement_id, trim(c.mon$object_name), "
    "c.mon$object_type, trim(c.mon$package_name), c.mon$sql_text "
    "from mon$call_stack k join mon$statements s on s.mon$statement_id = k.mon$statement_id "
    "join mon$compiled_statements c "
    "on c.mon$compiled_statement_id = k.mon$compiled_statement_id "
    "where s.mon$attachment_id <> current_connection "
    "order by 1, 2";

constexpr int kPackageType = 18;

std::string TypeWord(int type) {
  switch (type) {
    case 2: return "trigger";
    case 5: return "procedure";
    case 15: return "function";
    default: return "object";
  }
}

std::string Text(ibx::TIBSQL& sql, std::size_t field) {
  return sql.Fields(field).IsNull() ? std::string() : sql.Fields(field).AsString();
}

}  // namespace

bool ReadCompiledStatements(ibx::TIBDatabase& database, ibx::TIBTransaction& transaction,
                            const std::vector<WatchedObject>& objects, int dialect,
                            std::map<std::string, std::vector<std::string>>* lines) {
  ibx::TIBSQL there;
  there.SetDatabase(&database);
  there.SetTransaction(&transaction);
  there.SQL.Add(kTableThere);
  there.ExecQuery();
  const bool table = !there.Eof();
  there.Close();
  if (!table) return false;
  if (objects.empty()) return true;
  ibx::TIBSQL sql;
  sql.SetDatabase(&database);
  sql.SetTransaction(&transaction);
  sql.SQL.Add(kCompiled);
  ibx::TIBBlobStream blob;
  blob.Database = &database;
  blob.Transaction = &transaction;
  // A statement that runs and is prepared, or that several calls run, comes
  // more than once.
  std::set<std::pair<std::string, std::string>> seen;
  for (sql.ExecQuery(); !sql.Eof(); sql.Next()) {
    const std::string attachment = sql.Fields(0).AsString();
    const std::string id = sql.Fields(1).AsString();
    if (!seen.insert({attachment, id}).second) continue;
    const std::string object = Text(sql, 2);
    const int type = sql.Fields(3).IsNull() ? 0 : static_cast<int>(sql.Fields(3).AsInt64());
    const std::string package = Text(sql, 4);
    const std::string text = sql.Fields(5).IsNull() ? std::string() : blob.ReadText(sql.Fields(5));
    std::string named;
    for (const WatchedObject& watched : objects) {
      const bool own_code =
          watched.compiled_type == kPackageType
              ? package == watched.name
              : watched.compiled_type != 0 && type == watched.compiled_type &&
                    package.empty() && object == watched.name;
      if (!own_code && !(!text.empty() && RefersTo(text, watched.name, dialect))) continue;
      named += (named.empty() ? "" : ", ") + watched.name;
    }
    if (named.empty()) continue;
    const std::string shown =
        !text.empty() ? OneLine(text)
                      : TypeWord(type) + " " + (package.empty() ? "" : package + ".") + object;
    (*lines)[attachment].push_back("  statement " + id + " has " + named + " compiled: " +
                                   shown);
  }
  sql.Close();
  return true;
}

std::string OneLine(const std::string& text, std::size_t width) {
  std::string line;
  bool blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
      blank = !line.empty();
      continue;
    }
    if (blank) line += ' ';
    blank = false;
    line += c;
  }
  // Counted in characters: a UTF-8 continuation byte starts none, and no
  // cut falls inside one.
  std::size_t characters = 0;
  std::size_t cut = std::string::npos;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
    if (characters == (width > 3 ? width - 3 : 0)) cut = i;
    ++characters;
  }
  if (characters <= width) return line;
  return line.substr(0, cut) + "...";
}

}  // namespace mdprune
