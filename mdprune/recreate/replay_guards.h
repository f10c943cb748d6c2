#ifndef MDPRUNE_RECREATE_REPLAY_GUARDS_H_
#define MDPRUNE_RECREATE_REPLAY_GUARDS_H_

// The re-creation script's statements in the form that runs on the
// database as a kill or a crash left it: each statement that creates
// something first asks the catalog whether it is there.

#include <string>
#include <vector>

#include "recreate/definition_reader.h"

namespace mdprune {

// The statements that take the place of `statement` (one of a Definition's)
// in the script, so that the script can run, with isql -bail, on a database
// that holds any part of what it re-creates: a drop that was not committed
// leaves its object in place, and the script must leave it alone rather
// than fail on it or add it twice.
//
// Each is followed by COMMIT WORK: the script runs with isql's AUTODDL off,
// so that what a block creates and the DDL after it share one transaction
// at a time (with AUTODDL on, isql runs DDL in a transaction of its own,
// which conflicts with the block's changes to the same catalog rows).
//
// A statement that creates an object becomes an EXECUTE BLOCK that runs it
// (EXECUTE STATEMENT, its text as a literal) only when the catalog lacks
// the object. The object is
// known by its name, or, for a constraint the server named (written without
// a name), by an equal one: a primary key of the table; a unique or foreign
// key on the same columns in the same order (to the same table); a check
// of the same source. A routine's body (ALTER of a routine created empty)
// runs only while the routine still has the empty body. GRANT, COMMENT ON,
// ALTER INDEX ... INACTIVE and ALTER TABLE ... ALTER COLUMN ... POSITION
// run again without harm and stay as they are.
//
// Why guards, and not CREATE OR ALTER where Firebird has it: on an object
// that is there, CREATE OR ALTER alters it, which is not the same as
// leaving it. Altering a package header drops its body; altering a
// routine or a view that others use makes them anew under those that use
// them. The guards cost the block around each statement and the literal's
// doubled quotes: on the real schemas' whole wipe 10% (long routines) to
// 46% (many short constraints and indices) more text and about a third
// more time to replay (see bench/README.md), and they never change what
// is there.
//
// No text this returns holds "*/", wherever the statement had it (a
// comment in a routine's source, a quoted name): a literal is cut between
// the two characters, and a statement holding them outside a literal goes
// into a block as well. The script file relies on it (see ScriptFile).
// `alike_before`: how many statements of the same text the script holds
// before this one, each of its own object (two checks alike of one table,
// which the server names): the one after them runs while no more than that
// many equal objects stand.
std::vector<ScriptStatement> ReplaySafe(const ScriptStatement& statement,
                                        std::size_t alike_before = 0);

// `text` as an SQL expression of its exact value: one literal, or literals
// joined with ||, each of at most 8000 characters (a UTF-8 letter is never
// cut), as a BLOB beyond that; no "*/" in it.
std::string TextExpression(const std::string& text);

}  // namespace mdprune

#endif  // MDPRUNE_RECREATE_REPLAY_GUARDS_H_
