#ifndef IBTEST_ROW_SNAPSHOT_H_
#define IBTEST_ROW_SNAPSHOT_H_

// What a database's tables hold, reduced to a few numbers per table, to show
// that a run and its re-create script left every row as it was.

#include <map>
#include <string>

#include "metadata_extract.h"

namespace ibtest {

// For each persistent user table of `database` (views, system tables and
// global temporary tables excepted), keyed by its name as the catalog holds
// it: "<rows> rows, checksum <n>". The checksum is the sum over the rows of
// a hash of each row's stored columns (computed columns and arrays left
// out; NULL counted apart from every value), so it changes when a row is
// added, removed or changed, or values move between rows, whatever the
// order of the rows (barring a collision of the hashes, which live in about
// 20 bits per row). Read with
// `isql-fb -nodbtriggers`, so that an ON CONNECT trigger cannot change what
// is counted; `options` gives the user and character set. Throws
// std::runtime_error when isql fails or its output cannot be read.
std::map<std::string, std::string> RowSnapshot(const std::string& database,
                                               const ExtractOptions& options = {});

}  // namespace ibtest

#endif  // IBTEST_ROW_SNAPSHOT_H_
