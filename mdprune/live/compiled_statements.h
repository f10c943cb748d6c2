// The statements of other attachments that have one of the run's objects
// compiled, read from MON$COMPILED_STATEMENTS (Firebird 5 and later), and
// their SQL texts shortened to one line.

#ifndef MDPRUNE_LIVE_COMPILED_STATEMENTS_H_
#define MDPRUNE_LIVE_COMPILED_STATEMENTS_H_

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "TIBDatabase.h"
#include "TIBTransaction.h"

namespace mdprune {

// An object of the run that another attachment may have compiled.
struct WatchedObject {
  // As the catalog holds it; for a table's column, the table's name.
  std::string name;
  // The MON$OBJECT_TYPE of the object's own compiled code: 2 a trigger, 5 a
  // procedure, 15 a function; 18 for a package, whose routines carry its
  // name as MON$PACKAGE_NAME; 0 for an object without code of its own (a
  // view, an exception), found only in the texts of statements.
  int compiled_type = 0;
};

// The lines of the statements of other attachments than the current one
// that have one of `objects` compiled, by attachment id (as text), each
// attachment's in the order of the statements' ids:
//
//   "  statement 37 has V2 compiled: select id from v2"
//
// A statement has an object compiled when it is the object's own code (a
// procedure, a function, a trigger, a package's routine: the text is then
// that kind and name, "procedure P_V2"), or when its SQL text refers to the
// object's name as a whole identifier (read as scans/source_references.h
// reads sources, in `dialect`). Several objects are named together, in the
// order of `objects`. A statement is linked to its attachment while it is
// prepared there (MON$STATEMENTS) or runs there (MON$CALL_STACK); one only
// kept in the engine's cache belongs to none and is not named.
//
// Reads in `transaction`, which must be active on `database`. Returns false
// and reads nothing when the database has no MON$COMPILED_STATEMENTS (an
// engine before Firebird 5, or a database of an older format). Throws
// EIBError when a query fails.
bool ReadCompiledStatements(ibx::TIBDatabase& database, ibx::TIBTransaction& transaction,
                            const std::vector<WatchedObject>& objects, int dialect,
                            std::map<std::string, std::vector<std::string>>* lines);

// `text` on one line: every run of blanks, tabs and line ends made one
// blank, none at either end; longer than `width` characters (UTF-8), cut
// to `width` - 3 and ended with "...".
std::string OneLine(const std::string& text, std::size_t width = 100);

}  // namespace mdprune

#endif  // MDPRUNE_LIVE_COMPILED_STATEMENTS_H_
