// The format budget of the tables a run alters: how many of its 255
// formats each has used, how many the run would use, and the stop before a
// commit that would leave a table at its last one.

#ifndef MDPRUNE_FORMATS_FORMAT_BUDGET_H_
#define MDPRUNE_FORMATS_FORMAT_BUDGET_H_

#include <string>
#include <vector>

#include "TIBSQL.h"
#include "engine/drop_engine.h"

namespace mdprune {

// The formats (record layouts) a table can have: Firebird numbers them 1 to
// 255, and refuses any change of a table at 255 ("too many versions"), a
// column's position, an index or a constraint as much as a column.
constexpr long long kMaxFormats = 255;

// What a run does with the drops that decides how many formats they use.
struct FormatUse {
  // Each drop is committed on its own: one format per computed column.
  bool commit_each = false;
  // The re-create script adds each dropped computed column again, one
  // commit each, so one format each when it is replayed.
  bool script_puts_back = false;
  // -apply: the drops, the change and the re-creates are one transaction,
  // which makes one format; where the server takes the change only once
  // the drops are committed, two (counted always: which it is shows only
  // at the change, and a table left at 255 there could not take its
  // computed columns back).
  bool apply = false;
};

// One table whose computed columns the run dropped.
struct TableFormats {
  std::string table;  // in its catalog form
  long long used = 0;  // the table's current format number
  long long uses = 0;  // the formats the run (and the replay of its script) use
};

// The tables whose computed columns (kind kComputedColumn, or a column named
// with -column that went with its users) stand dropped in `executed`, in
// the order of their first drop, each with its current format read in the
// run's transaction on `main` (the drops have not changed it: the server
// makes a table's new format at the commit) and what the run uses by `use`.
// Throws the layer's error when the catalog cannot be read.
std::vector<TableFormats> ReadFormatBudget(ibx::TIBSQL& main,
                                           const std::vector<ExecutedDrop>& executed,
                                           const FormatUse& use);

// "T: N of 255 formats used; this run uses M", T as the drop tree shows it.
std::string BudgetLine(const TableFormats& table);

// Whether the run would bring the table to its last format, after which
// the server refuses every change of it (even the script's positions).
bool ReachesLastFormat(const TableFormats& table);

// The lines that end a run stopped for `table` (see ReachesLastFormat),
// after its BudgetLine: the stop, and the way out.
std::vector<std::string> StopLines(const TableFormats& table);

}  // namespace mdprune

#endif  // MDPRUNE_FORMATS_FORMAT_BUDGET_H_
