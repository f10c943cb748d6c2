#ifndef IBTEST_FIXTURE_DATABASE_H_
#define IBTEST_FIXTURE_DATABASE_H_

#include <string>
#include <vector>

namespace ibtest {

// Returns the path of a new database that is a byte copy of the fixture
// `fixture`, a file name in testing/fixtures/ holding an SQL script without
// CREATE DATABASE or CONNECT (it must end with the default ";" terminator).
// The first call for a (fixture, dialect) pair builds a template with
// isql-fb (page size 8192, SQL dialect `dialect`, forced writes off, then
// the script, then a commit); later calls only copy the template. Every call
// returns a file of its own in the process's temporary folder, removed when
// the process ends.
// The file is reached embedded, by its plain path, and must not be opened by
// the test server at the same time. Throws std::runtime_error, carrying
// isql's output, when the fixture is missing or isql (or gfix) reports any
// failure, and nothing is cached then; std::invalid_argument for a dialect
// other than 1, 2 or 3. Thread-safe.
std::string FixtureCopy(const std::string& fixture, int dialect = 1);

// Same as FixtureCopy, made by the private test server's engine (Firebird 3
// from the system's packages, or for a Firebird 4 server the Firebird 4
// engine that ServerEngineEnvironment names) whatever engine the tests run on embedded: a
// newer engine's file is refused by an older server, and an older one's by
// a newer server. For TestServer.
std::string ServerFixtureCopy(const std::string& fixture, int dialect = 1);

// The changes to a program's environment (for RunProgram) that make
// Firebird's programs and libraries the test server's engine instead of the
// engine under test that the tests' own environment names (FIREBIRD,
// LD_LIBRARY_PATH): both removed, so the system's Firebird 3 is loaded. For
// the Firebird 4 server of a root file system (the environment variable
// IBTOOLS_TEST_SERVER_ROOT, see TestServer), LD_LIBRARY_PATH names the
// library folder of a Firebird 4 engine on this machine, the environment
// variable IBTOOLS_TEST_SERVER_ENGINE_LIBRARY_PATH, and FIREBIRD_LOCK a
// folder below the tests' own, apart from the engine under test's locks;
// throws std::runtime_error when that variable is not set.
std::vector<std::string> ServerEngineEnvironment();

// Records that the file at `path` was made by the test server's engine:
// Isql, QueryColumn and LimboTransactions on that plain path then run that
// engine's programs and libraries. The copies ServerFixtureCopy and
// ServerDatabaseFromSql return are recorded; TestServer records the path it
// moves one to. Thread-safe.
void NoteServerEngineFile(const std::string& path);

// The changes to a program's environment that let it open `database` as a
// plain path: ServerEngineEnvironment() for a file the test server's engine
// made (see NoteServerEngineFile), nothing for any other.
std::vector<std::string> EngineEnvironmentFor(const std::string& database);

// Same as FixtureCopy, with the script given as text; the template is cached
// by the exact text and the dialect.
std::string DatabaseFromSql(const std::string& sql, int dialect = 1);

// Same as DatabaseFromSql, made by the test server's engine, as
// ServerFixtureCopy. For TestServer.
std::string ServerDatabaseFromSql(const std::string& sql, int dialect = 1);

// Returns the path `name` in the process's temporary folder, for a test that
// needs a file of its own (a missing database, random bytes). The file is not
// created. `name` must be a plain file name, not starting with "ibtest-"
// (the harness's own names); otherwise std::invalid_argument is thrown.
std::string TempPath(const std::string& name);

// Runs `isql-fb -q -bail [-sqldialect N] [-user U -password P] database`
// with `script` on standard input and returns its standard output. A plain
// path is opened embedded, needing no user; "host/port:path" goes through a
// server, with `user` and `password`; without a user, ISC_USER and
// ISC_PASSWORD are removed from isql's environment, so embedded access runs
// as the OS user (SYSDBA for root). `dialect` is the client dialect; 0 or
// less passes none, so isql speaks the database's own (a client dialect
// other than the database's makes isql print a WARNING line first). Throws
// std::runtime_error with isql's standard output and error when isql exits
// with a failure status or reports a failed statement; std::invalid_argument
// for a dialect above 3. With the installed configuration (ServerMode
// Super) the embedded engine opens a database exclusively: while another
// process, or this one through the client library, has the file attached,
// isql fails with "Database already opened with engine instance,
// incompatible with current".
std::string Isql(const std::string& database, const std::string& script,
                 int dialect = 1, const std::string& user = "",
                 const std::string& password = "");

// Runs the one SELECT statement `select` (a final ";" is optional) and
// returns the values of its first column, one per row, in the server's
// order. Values are as isql prints them, trimmed of trailing blanks; a NULL
// is the text "<null>"; for a text BLOB the value is its contents. A value
// of several lines keeps its line breaks (for a one-column select, a value
// holding an empty line followed by text that looks like a row cannot be
// told apart from two rows). `dialect` is the client dialect: by default the
// database's own. Throws std::runtime_error when isql fails or its output
// cannot be read as the rows it announced.
std::vector<std::string> QueryColumn(const std::string& database,
                                     const std::string& select,
                                     int dialect = 0,
                                     const std::string& user = "",
                                     const std::string& password = "");

// What `gfix -list` says of the transactions in limbo of `database` (a
// plain path, embedded, or "host/port:path" with `user` and `password`):
// empty when there is none. Throws std::runtime_error when gfix fails.
std::string LimboTransactions(const std::string& database, const std::string& user = "",
                              const std::string& password = "");

}  // namespace ibtest

#endif  // IBTEST_FIXTURE_DATABASE_H_
