// The format budget: the tables' current formats read from the catalog,
// the formats a run uses counted from its drops, the lines about them.

#include "formats/format_budget.h"

#include <algorithm>

#include "objects/object_kind.h"

namespace mdprune {
namespace {

// The table's current format: the one its rows are written in now, and the
// number the server checks against its limit (older formats stay in
// RDB$FORMATS while rows may use them, so a count can be lower).
const char kCurrentFormat[] =
    "select r.rdb$format from rdb$relations r where r.rdb$relation_name = ?";

}  // namespace

std::vector<TableFormats> ReadFormatBudget(ibx::TIBSQL& main,
                                           const std::vector<ExecutedDrop>& executed,
                                           const FormatUse& use) {
  std::vector<TableFormats> tables;
  std::vector<long long> columns;
  for (const ExecutedDrop& drop : executed) {
    if (!IsColumnKind(drop.kind) || drop.name.table.empty()) continue;
    auto found = std::find_if(tables.begin(), tables.end(), [&](const TableFormats& t) {
      return t.table == drop.name.table;
    });
    if (found == tables.end()) {
      tables.push_back(TableFormats{drop.name.table, 0, 0});
      columns.push_back(1);
    } else {
      ++columns[found - tables.begin()];
    }
  }
  ibx::TIBSQL sql;
  sql.SetDatabase(main.Database());
  sql.SetTransaction(main.Transaction());
  sql.SQL.Add(kCurrentFormat);
  for (std::size_t i = 0; i < tables.size(); ++i) {
    sql.SetParam(0, tables[i].table);
    sql.ExecQuery();
    tables[i].used = sql.Eof() ? 0 : sql.Fields(0).AsInt64();
    sql.Close();
    // A transaction that changes a table's layout makes one new format,
    // however many of its statements change it.
    long long uses = use.apply ? 2 : use.commit_each ? columns[i] : 1;
    // The replay commits each column it adds (its positions make none).
    if (use.script_puts_back && !use.apply) uses += columns[i];
    tables[i].uses = uses;
  }
  return tables;
}

std::string BudgetLine(const TableFormats& table) {
  return ObjectName(table.table).Shown() + ": " + std::to_string(table.used) + " of " +
         std::to_string(kMaxFormats) + " formats used; this run uses " +
         std::to_string(table.uses);
}

bool ReachesLastFormat(const TableFormats& table) {
  return table.used + table.uses >= kMaxFormats;
}

std::vector<std::string> StopLines(const TableFormats& table) {
  return {ObjectName(table.table).Shown() +
              " would reach its last format, after which the server refuses every change "
              "of the table: the run stops before its commit, and nothing was changed",
          "a backup and restore of the database starts every table's count again"};
}

}  // namespace mdprune
