#ifndef IBTEST_TEST_SERVER_H_
#define IBTEST_TEST_SERVER_H_

#include <sys/types.h>

#include <string>

namespace ibtest {

// A private Firebird server for the tests of one process, never the
// machine's own. It owns a configuration root in the process's temporary
// folder: copies of the installed configuration, message file, intl folder
// and security database (with a SYSDBA password made at random for this
// process), a lock folder and a temporary folder of its own, and its log
// (server.log), and a lock folder for each start. It listens on 127.0.0.1
// only, on a port picked free at start. The server process is killed when the thread that started it dies,
// and stopped when the test process ends normally; the installed files are
// only read.
// The server is the system's Firebird 3 by default. When the environment
// variable IBTOOLS_TEST_SERVER_ROOT names a root file system holding Debian's
// firebird4.0-server (scripts/fb4-server.sh prepares one), the Firebird 4
// server installed there runs instead, chrooted, as the test process's user
// (root, for chroot), its databases made by the engine that
// ServerEngineEnvironment() names: its configuration root and databases are then
// in a folder of the root's /tmp, made for this process and removed with
// its temporary folder; the paths this class returns are the host's, and
// Dsn() gives the server the same file's path inside the root.
class TestServer {
 public:
  // Returns the process's server, started on the first call (and started
  // again when a test stopped it). Waits at most 10 s for the server to
  // accept connections. Throws std::runtime_error, with the end of the
  // server's log, when it cannot be set up or started; the next call tries
  // again. Call it from the thread that runs the tests (the main thread):
  // the server dies with the thread that started it. A test that calls it
  // must be listed in testing/server_tests.txt (CheckListedServerTest);
  // otherwise it throws std::runtime_error before anything is started.
  static TestServer& Instance();

  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // The TCP port the server listens on (or listened on, once stopped).
  int Port() const { return port_; }

  // SYSDBA's password on this server, made at random for this process.
  const std::string& Password() const { return password_; }

  // The administrator's user name: "SYSDBA".
  std::string User() const { return "SYSDBA"; }

  // The connection string that reaches `path` (a path on this machine)
  // through this server: "127.0.0.1/<port>:" followed by ServerPath(path).
  std::string Dsn(const std::string& path) const;

  // The path under which the server opens the file at `path`: `path` itself
  // for the system's server; for a server in a root file system, `path`
  // without the root's folder in front (a path outside the root is returned
  // unchanged, and the server does not find it).
  std::string ServerPath(const std::string& path) const;

  // The major version of the server's Firebird: 3, or 4 for the server of a
  // root file system (IBTOOLS_TEST_SERVER_ROOT).
  static int MajorVersion();

  // A fresh copy of `fixture` (as FixtureCopy makes it) in the server's own
  // folder, returned as a plain path; reach it through Dsn(). Only the server
  // may open it. Throws as FixtureCopy does.
  std::string NewDatabase(const std::string& fixture, int dialect = 1);

  // The same for a database made from the script `sql`, as DatabaseFromSql
  // makes it.
  std::string NewDatabaseFromSql(const std::string& sql, int dialect = 1);

  // Stops the server: SIGTERM, then SIGKILL if it has not ended within 2 s.
  // Does nothing when it is not running. Port() keeps the old port, where
  // nothing listens afterwards.
  void Stop();

  // True while the server process started by this object has not been
  // stopped or found dead.
  bool Running();

  // The server's process id, or 0 when it is not running.
  pid_t Pid() const { return pid_; }

  // The configuration root (FIREBIRD of the server process), as a path on
  // this machine.
  const std::string& Root() const { return root_; }

  // The last `bytes` bytes of the server's log.
  std::string LogTail(size_t bytes = 4000) const;

 private:
  TestServer();

  // Makes the configuration root and sets SYSDBA's password in its copy of
  // the security database; throws std::runtime_error on failure.
  void Prepare();
  // Writes firebird.conf for `port_`, starts the server process and waits
  // for it; throws std::runtime_error (after killing it) on failure.
  void Start();
  void WriteFirebirdConf() const;
  // Moves the database file `copy` into the server's folder and returns its
  // new path; throws std::runtime_error (removing it) when it cannot.
  std::string MoveIn(const std::string& copy);

  // The server's root file system ("" for the system's server) and the
  // configuration root as the server sees it.
  std::string chroot_;
  std::string root_;
  std::string server_root_;
  std::string password_;
  std::string ipc_name_;
  int port_ = 0;
  pid_t pid_ = 0;
  bool prepared_ = false;
  unsigned long start_count_ = 0;
};

// A TCP port on 127.0.0.1 where nothing listens at the time of the call
// (bound to port 0, read back, closed). Throws std::runtime_error when no
// socket can be made.
int UnusedPort();

}  // namespace ibtest

#endif  // IBTEST_TEST_SERVER_H_
