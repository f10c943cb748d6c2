#ifndef SELSTAT_INDEX_QUERY_H_
#define SELSTAT_INDEX_QUERY_H_

#include <string>

#include "TStrings.h"
#include "settings.h"

namespace selstat {

// Replaces `sql` with the query for the names of the selected indices, one
// line per condition: active indices always; unique indices only with
// IncludeUnique; system indices only with IncludeSystem. No ordering: the
// names come in the order the server delivers them.
void BuildIndexQuery(const Settings& settings, ibx::TStrings& sql);

// The statement that recomputes the selectivity of index `name`, the name
// put in unchanged (not quoted, not trimmed).
std::string StatisticsStatement(const std::string& name);

}  // namespace selstat

#endif  // SELSTAT_INDEX_QUERY_H_
