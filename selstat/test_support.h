#ifndef SELSTAT_TEST_SUPPORT_H_
#define SELSTAT_TEST_SUPPORT_H_

// Helpers shared by selstat's tests.

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace selstat {
namespace support {

// What one run of the engine left.
struct RunResult {
  int exit_code;
  std::string out;
};

// Reads `arguments` as the command line does and runs the engine on them,
// with a default password file that does not exist (no default password).
RunResult RunTool(const std::vector<std::string>& arguments);

// The console text of `lines`: each followed by CR LF.
std::string Lines(std::initializer_list<std::string> lines);

// An index name as a connection without a character set delivers it from
// the catalog of `database` (as ibtest::CatalogPadded): RDB$INDEX_NAME is
// CHAR(31) CHARACTER SET UNICODE_FSS on Firebird 3, sent as 31 x 3 bytes,
// and CHAR(63) CHARACTER SET UTF8 on 4 and 5, 252 bytes, padded with blanks.
std::string CatalogName(const std::string& name, const std::string& database = "");

// The progress line for index `name` (padded as the catalog of `database`
// delivers it).
std::string UpdatingIndex(const std::string& name, const std::string& database = "");

// RDB$STATISTICS of index `name` in `database` (a plain path, or a server
// connection string with `user` and `password`); no value when it is NULL.
// Read through isql, in the database's own dialect. Any name works, single
// quotes included.
std::optional<double> Statistics(const std::string& database,
                                 const std::string& name,
                                 const std::string& user = "",
                                 const std::string& password = "");

// RDB$STATISTICS of index `name` as seen by a transaction of its own on a
// connection of its own, opened in this process for this one read (as
// `user`, with `password` through a server): only committed work shows.
// Works on an embedded database that the engine under test still has
// attached, which isql, in a process of its own, cannot open. The
// transaction is rolled back, so no ON TRANSACTION COMMIT trigger fires.
std::optional<double> CommittedStatistics(const std::string& database,
                                          const std::string& name,
                                          const std::string& user = "sysdba",
                                          const std::string& password = "");

// The index names of the fixture selstat_quoted_name.sql in the order the
// server delivers them from the catalog, the unique index's ("pk of items",
// the first) included.
std::vector<std::string> QuotedFixtureIndices();

}  // namespace support
}  // namespace selstat

#endif  // SELSTAT_TEST_SUPPORT_H_
