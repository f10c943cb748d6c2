// The format budget of a -ce run, settled before its first drop: with -ce
// each drop is committed as the walk goes, so the count after the walk
// would come too late.

#ifndef MDPRUNE_FORMATS_COMMIT_EACH_BUDGET_H_
#define MDPRUNE_FORMATS_COMMIT_EACH_BUDGET_H_

#include <optional>

#include "TIBSQL.h"
#include "command_line/settings.h"
#include "formats/format_budget.h"
#include "objects/names.h"

namespace mdprune {

// The tables that a -ce run could bring to their last format, by a bound
// that needs no walk: each computed column of the table dropped, each in
// a commit of its own, and each added back by the script's replay when
// `script_puts_back`. A table without computed columns gets no format
// from a -ce run (-apply, whose change could alter any table, is refused
// with -ce). Read in `main`'s transaction, in catalog order; `uses` holds
// the bound. Throws the layer's error when the catalog cannot be read.
std::vector<TableFormats> ReadCommitEachBound(ibx::TIBSQL& main, bool script_puts_back);

// What the -ce run of `settings` would use, counted exactly: its walk in
// `main`'s transaction, as -ce walks but with every commit left out,
// printing nothing and telling no listener, then the transaction rolled
// back (also when the walk fails, whose error is thrown on), so that
// nothing of it stays. Returns the first table that the run would bring to
// its last format (see ReachesLastFormat), or none. The caller starts the
// transaction again for the run.
std::optional<TableFormats> CountCommitEachFormats(ibx::TIBSQL& main,
                                                   const RunSettings& settings,
                                                   const NameRules& names,
                                                   bool script_puts_back);

}  // namespace mdprune

#endif  // MDPRUNE_FORMATS_COMMIT_EACH_BUDGET_H_
