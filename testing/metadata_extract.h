#ifndef IBTEST_METADATA_EXTRACT_H_
#define IBTEST_METADATA_EXTRACT_H_

// A database's metadata as `isql-fb -x` extracts it, split into statements
// that can be compared as multisets, order aside: the proof that a script put
// back what a run dropped.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ibtest {

// How isql connects for an extract (and for a row snapshot, row_snapshot.h).
struct ExtractOptions {
  // Empty: embedded, ISC_USER and ISC_PASSWORD removed (as Isql does).
  std::string user;
  std::string password;
  // isql's -ch: the connection character set; empty passes none (NONE).
  // A database whose literals are not ASCII must be extracted and re-loaded
  // with the same character set.
  std::string charset;
};

// Splits the text that `isql-fb -x` printed into statements, in isql's order.
// Follows isql's terminator (SET TERM); a terminator inside quotes or
// comments does not end a statement. Comments between statements (isql's
// section headers, "Owner:" lines) are left out, and so are the statements
// that define no object: SET TERM, SET AUTODDL, SET NAMES, COMMIT [WORK].
// Kept and compared on purpose: SET SQL DIALECT n, and, from the commented
// CREATE DATABASE line, the database's "DEFAULT CHARACTER SET x" (the page
// size and file name are not compared). Each statement is normalised: runs
// of blanks, tabs and line breaks outside quotes become one blank, the ends
// are trimmed, the terminator is dropped; letter case and the text inside
// quotes ('...' and "...") stay as they are, so a changed literal, comment
// text or quoted name is a difference. A GRANT of several privileges on one
// object ("GRANT DELETE, INSERT ON T TO ...") becomes one GRANT per
// privilege, since isql merges them in an order that is not a definition.
// Generated names are not touched: isql -x already leaves INTEG_n,
// RDB$PRIMARYn, RDB$FOREIGNn and CHECK_n unnamed. A source that ends in a
// "--" comment makes isql -x write the terminator inside that comment (and
// isql cannot load the statement); such a terminator still ends the
// statement here when an empty line and then a header comment, a statement
// or the end of the text follow (as isql writes them after a definition),
// so that each definition stays a statement of its own.
std::vector<std::string> SplitExtract(const std::string& text);

// `text` (what isql -x printed) with each terminator that isql wrote at the
// end of a "--" comment that ends a definition (as SplitExtract tells them)
// moved to a line of its own, so that isql can load it; `repaired`, when
// given, receives the number of lines moved.
std::string RepairExtract(const std::string& text, size_t* repaired = nullptr);

// What `isql-fb -x` does not print and a definition holds: one statement per
// inactive index, "ALTER INDEX name INACTIVE" (isql -x prints every index as
// if active), or for an index whose name the server generated
// "ALTER INDEX <generated> ON table (columns) INACTIVE". Read through isql
// with `options`; throws std::runtime_error when isql fails.
std::vector<std::string> CatalogFacts(const std::string& database,
                                      const ExtractOptions& options = {});

// Runs `isql-fb -x` (the harness's isql program) on `database` (a plain path
// is embedded) and returns its standard output unchanged. Throws
// std::runtime_error with isql's output when isql exits with a failure or
// prints anything on standard error.
std::string ExtractText(const std::string& database,
                        const ExtractOptions& options = {});

// SplitExtract(ExtractText(database)) followed by CatalogFacts(database):
// the statements that a round trip must give back. Database triggers are
// not fired by the extract (isql -nodbtriggers), so an ON CONNECT trigger
// cannot change what is read. Throws as ExtractText and CatalogFacts do.
std::vector<std::string> ExtractMetadata(const std::string& database,
                                         const ExtractOptions& options = {});

// A script that builds the metadata of `database` in an empty database:
// RepairExtract of its extract, with isql's SET AUTODDL OFF made ON (the
// server refuses some commits of a whole section of procedure bodies:
// "cannot delete DOMAIN RDB$n ... there are 1 dependencies"), then
// "ALTER INDEX name INACTIVE;" for each inactive index whose name the user
// chose (one with a generated name cannot be named in a script), then a
// commit. `repaired`, when given, receives the
// number of terminators moved. Throws as ExtractText and CatalogFacts do.
std::string LoadableExtract(const std::string& database,
                            const ExtractOptions& options = {},
                            size_t* repaired = nullptr);

// Two extracts compared as multisets of statements.
struct ExtractDifference {
  // Statements of `before` that `after` lacks (one entry per missing copy),
  // in `before`'s order.
  std::vector<std::string> missing;
  // Statements of `after` that `before` lacks, in `after`'s order.
  std::vector<std::string> extra;
  bool Same() const { return missing.empty() && extra.empty(); }
};
ExtractDifference CompareExtracts(const std::vector<std::string>& before,
                                  const std::vector<std::string>& after);

// The difference as text for a failure message: the number of missing and
// extra statements and the first `shown` of each, one per line, each cut to
// about 300 characters.
std::string DescribeDifference(const ExtractDifference& difference,
                               size_t shown = 5);

// For EXPECT_TRUE(SameMetadata(before, after)): success when the two
// extracts hold the same statements, else a failure carrying
// DescribeDifference.
::testing::AssertionResult SameMetadata(const std::vector<std::string>& before,
                                        const std::vector<std::string>& after);

// Loads the text `extract` (what ExtractText returned) into a new empty
// database of `dialect` with `isql-fb -bail` and returns its path, a file of
// its own in the process's temporary folder. `options` gives the user and
// the connection character set of the load (the one the extract was made
// with). The database gets the default character set `default_charset`
// (empty: NONE). Throws std::runtime_error with isql's output when a
// statement fails.
std::string DatabaseFromExtract(const std::string& extract, int dialect,
                                const ExtractOptions& options = {},
                                const std::string& default_charset = "");

}  // namespace ibtest

#endif  // IBTEST_METADATA_EXTRACT_H_
