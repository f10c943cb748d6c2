#ifndef IBTEST_ENGINE_FACTS_H_
#define IBTEST_ENGINE_FACTS_H_

#include <string>

namespace ibtest {

// What the embedded engine under test is, read from its own catalog (an
// empty database it makes) on the first call and kept for the process; for
// tests whose expectation depends on the engine's version. Each throws
// std::runtime_error, carrying isql's output, when the database cannot be
// made or read. Thread-safe.

// The engine's major version: 3, 4, 5, ...
int EngineMajorVersion();

// The longest name the catalog holds, in characters (31 on Firebird 3, 63
// on 4 and 5).
int CatalogNameLength();

// The width in bytes of a name as the catalog sends it, trailing blanks
// included (CHAR(31) in UNICODE_FSS, 93 bytes, on Firebird 3; CHAR(63) in
// UTF8, 252 bytes, on 4 and 5).
int CatalogNameBytes();

// `name` followed by blanks up to the width of a name from the engine that
// serves `database`: CatalogNameBytes() for a plain path (embedded, or
// none given), the test server's engine's for a connection string through a
// server ("host/port:path"). Throws std::invalid_argument when `name` is
// wider.
std::string CatalogPadded(const std::string& name, const std::string& database = "");

// The client library's text for a task the server denies (a user who is
// neither SYSDBA nor the owner asking for something only they may do),
// from its own message file: Firebird 4 shortened it.
std::string DeniedTaskMessage();

}  // namespace ibtest

#endif  // IBTEST_ENGINE_FACTS_H_
