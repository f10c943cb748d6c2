// The format budget of a -ce run before its first drop: the bound read
// from the catalog, and the walk that commits nothing when the bound does
// not fit.

#include "formats/commit_each_budget.h"

#include <sstream>

#include "TIBTransaction.h"
#include "command_line/console.h"
#include "engine/drop_engine.h"
#include "engine/dropped_objects.h"
#include "objects/column_name.h"

namespace mdprune {
namespace {

// Each table with computed columns: its name, its current format (see
// format_budget.cc) and how many computed columns it has. Views have
// computed fields too, but a view is dropped whole.
const char kComputedColumns[] =
    "select r.rdb$relation_name, r.rdb$format, count(*) from rdb$relations r "
    "join rdb$relation_fields rf on rf.rdb$relation_name = r.rdb$relation_name "
    "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
    "where r.rdb$view_blr is null and f.rdb$computed_blr is not null "
    "group by r.rdb$relation_name, r.rdb$format order by r.rdb$relation_name";

// The walk of CountCommitEachFormats, in the transaction, which is left
// as the walk leaves it.
std::vector<ExecutedDrop> WalkWithoutCommits(ibx::TIBSQL& main, const RunSettings& settings,
                                             const NameRules& names) {
  // Its tree and its lines of refusals are not the run's: the run prints
  // its own as it drops.
  RunSettings walk_settings = settings;
  walk_settings.silent = true;
  std::ostringstream discarded;
  Console console(discarded);
  DroppedObjects dropped(names.Exact());
  DropEngine engine(main, walk_settings, names, dropped, console);
  engine.LeaveOutCommits();
  for (const ObjectRequest& request : settings.objects) {
    engine.DropRequested(request.kind == kColumn ? ColumnFromCommandLine(names, request.name)
                                                 : names.FromCommandLine(request.name),
                         request.kind);
    // What was printed is never read.
    discarded.str(std::string());
  }
  return engine.Executed();
}

}  // namespace

std::vector<TableFormats> ReadCommitEachBound(ibx::TIBSQL& main, bool script_puts_back) {
  ibx::TIBSQL sql;
  sql.SetDatabase(main.Database());
  sql.SetTransaction(main.Transaction());
  sql.SQL.Add(kComputedColumns);
  sql.ExecQuery();
  std::vector<TableFormats> tables;
  for (; !sql.Eof(); sql.Next()) {
    const long long columns = sql.Fields(2).AsInt64();
    TableFormats table{sql.Fields(0).AsString(), sql.Fields(1).AsInt64(),
                       script_puts_back ? 2 * columns : columns};
    // The catalog pads a name to its column's length.
    table.table.erase(table.table.find_last_not_of(' ') + 1);
    if (ReachesLastFormat(table)) tables.push_back(std::move(table));
  }
  sql.Close();
  return tables;
}

std::optional<TableFormats> CountCommitEachFormats(ibx::TIBSQL& main,
                                                   const RunSettings& settings,
                                                   const NameRules& names,
                                                   bool script_puts_back) {
  ibx::TIBTransaction& transaction = *main.Transaction();
  std::vector<TableFormats> tables;
  try {
    const std::vector<ExecutedDrop> executed = WalkWithoutCommits(main, settings, names);
    FormatUse use;
    use.commit_each = true;
    use.script_puts_back = script_puts_back;
    // Read before the rollback, in the walk's transaction: its drops have
    // not changed a format (the server makes one at a commit).
    tables = ReadFormatBudget(main, executed, use);
  } catch (...) {
    // Whatever ended the walk, none of its drops may stay, and the run
    // would commit an active transaction at its end.
    try {
      if (transaction.InTransaction()) transaction.Rollback();
    } catch (...) {
    }
    throw;
  }
  transaction.Rollback();
  for (const TableFormats& table : tables) {
    if (ReachesLastFormat(table)) return table;
  }
  return std::nullopt;
}

}  // namespace mdprune
