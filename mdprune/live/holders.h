// The other attachments that may hold a lock the run met, read from the
// monitoring tables and written as lines for the run's message.

#ifndef MDPRUNE_LIVE_HOLDERS_H_
#define MDPRUNE_LIVE_HOLDERS_H_

#include <string>
#include <vector>

#include "EIBError.h"
#include "TIBDatabase.h"
#include "live/compiled_statements.h"

namespace mdprune {

// True when the server refused `error` for a lock that another attachment
// holds: an object in use, a lock conflict (no wait), a lock time-out, or
// an update conflict (a catalog row that a drop deletes or changes was
// changed by another transaction, still active when the wait ended or
// committed after the run's snapshot began).
bool IsLockRefusal(const ibx::EIBError& error);

// The number of the other transaction that a lock or update conflict
// names ("concurrent transaction number is 26"), as text; "" when `error`
// names none (an object in use, a lock time-out for one) or names it in
// another form than a number.
std::string NamedTransaction(const ibx::EIBError& error);

// `heading`, then one line for each attachment of `database` other than
// the run's own (the server's system attachments left out), in the order
// of their ids:
//
//   attachment 12: user SYSDBA, role NONE, from
//   TCPv4:127.0.0.1/50432, process /usr/bin/isql-fb (pid 4711), attached
//   since 2026-12-17 18:40:01.1230; to end it: delete from mon$attachments
//   where mon$attachment_id = 12
//
// (on one line; a value the server does not know is "unknown"). When there
// is none: nothing unless `when_none`, then a line that says so, and for a
// user who is not SYSDBA, that he sees only his own attachments. Nothing
// here ends an attachment: the statement is for the administrator to run.
//
// Read in a transaction of its own on the same connection, read-only, so
// that the run's transaction is untouched and the snapshot is taken now.
// Never throws: when the tables cannot be read, one line says why.
std::vector<std::string> HolderLines(ibx::TIBDatabase& database, const std::string& heading,
                                     bool when_none);

// What HolderLines is asked for beyond the attachments themselves.
struct HolderQuery {
  std::string heading;
  bool when_none = false;
  // The run's objects. Where the engine lists compiled statements
  // (Firebird 5), each attachment's line is followed by the lines of its
  // statements that have one of them compiled (see ReadCompiledStatements);
  // elsewhere nothing is added, and no line says so.
  std::vector<WatchedObject> objects;
  // Where the engine lists compiled statements: only the attachments that
  // have one of `objects` compiled are listed, then, when some were left
  // out, one line that says how many ("2 other attachments left out: none
  // has one of the run's objects compiled"). The heading comes first
  // whenever another attachment is attached.
  bool only_compiled = false;
  // The transaction that the server's refusal names (NamedTransaction), or
  // "". When MON$TRANSACTIONS shows it, in the same snapshot, as one of an
  // attachment listed, that attachment comes first, whatever its id, its
  // line followed at once by
  //
  //   "  holds transaction 26, which the server names"
  //
  // and it is never left out. When the transaction is gone (it ended
  // since) or not visible, nothing differs from "".
  std::string named_transaction;
};

// The same as above, with the statements of `query`. The attachments and
// their statements are read in the one snapshot. Never throws: when the
// compiled statements cannot be read, one line says why after the
// attachments, all of which are listed then.
std::vector<std::string> HolderLines(ibx::TIBDatabase& database, const HolderQuery& query);

}  // namespace mdprune

#endif  // MDPRUNE_LIVE_HOLDERS_H_
