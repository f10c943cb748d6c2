// Tests of the test harness itself: fixture databases, isql access, the
// private server and the program runner.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine_facts.h"
#include "fixture_database.h"
#include "process_temp_folder.h"
#include "run_program.h"
#include "server_test_list.h"
#include "test_server.h"

namespace ibtest {
namespace {

using ::testing::HasSubstr;

// The exact sentence isql prints when the server refuses a login; the wrong-password cases match
// it as a substring, so it must agree with the server's wording word for word.
constexpr char kLoginRefused[] =
    "Your user name and password are not defined. Ask your database "
    "administrator to set up a Firebird login.";

// lstat looks at the path itself, so a dangling symbolic link still counts as existing. Any lstat
// failure, not only a missing file, reads as absent.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// A process that has ended, including one left as a zombie, counts as gone.
bool ProcessGone(pid_t pid) {
  // If the stat file cannot be opened, the process counts as gone. This also covers a pid that is
  // not visible in /proc.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string text((std::istreambuf_iterator<char>(stat)),
                   std::istreambuf_iterator<char>());
  // The command name in parentheses may itself hold ')', so the last one is searched. The state
  // letter is two characters past it, after one space: Z (zombie) or X (dead) count as gone. A
  // text too short to hold a state reads as still running.
  size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() &&
         (text[paren + 2] == 'Z' || text[paren + 2] == 'X');
}

// Only std::runtime_error is caught. Any other exception, such as std::invalid_argument, escapes
// to gtest. When nothing is thrown, a non-fatal failure is recorded and "" is returned, so a
// following HasSubstr check fails too.
std::string ExpectThrowText(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  ADD_FAILURE() << "no std::runtime_error was thrown";
  return "";
}

// --- fixture databases -----------------------------------------------------

TEST(FixtureCopy, CopiesAreSeparateDatabasesOfTheFixture) {
  // The first call builds the template and the second only copies it, yet each must be a file of
  // its own.
  const std::string first = FixtureCopy("harness.sql");
  const std::string second = FixtureCopy("harness.sql");
  ASSERT_NE(first, second);
  // The third row's name is NULL in the fixture, which QueryColumn reports as the text "<null>".
  EXPECT_EQ(QueryColumn(first, "select name from harness_item order by id"),
            (std::vector<std::string>{"first item", "second item", "<null>"}));
  EXPECT_EQ(QueryColumn(first, "select total from harness_count"),
            std::vector<std::string>{"3"});

  // The commit makes the changes durable. Each Isql and QueryColumn call is a separate isql
  // process, so uncommitted work would be gone by the next query.
  Isql(first,
       "insert into harness_item (id, name) values (4, 'only in first');\n"
       "delete from harness_item where id = 1;\ncommit;\n");
  EXPECT_EQ(QueryColumn(first, "select id from harness_item order by id"),
            (std::vector<std::string>{"2", "3", "4"}));
  // The second copy still shows the fixture's rows 1 to 3, proving the copies share no file.
  EXPECT_EQ(QueryColumn(second, "select id from harness_item order by id"),
            (std::vector<std::string>{"1", "2", "3"}));
  // The change must not have reached the template either.
  const std::string third = FixtureCopy("harness.sql");
  EXPECT_EQ(QueryColumn(third, "select id from harness_item order by id"),
            (std::vector<std::string>{"1", "2", "3"}));
}

// Only dialects 1 and 3 are checked. Page size and forced writes are fixed by FixtureCopy whatever
// the dialect.
TEST(FixtureCopy, DatabaseHasTheAskedDialectAndPageSize) {
  for (int dialect : {1, 3}) {
    SCOPED_TRACE("dialect " + std::to_string(dialect));
    const std::string db = FixtureCopy("harness.sql", dialect);
    // QueryColumn's default client dialect 0 lets isql speak the database's own dialect, so no
    // WARNING line precedes the rows.
    EXPECT_EQ(QueryColumn(db, "select mon$sql_dialect from mon$database"),
              std::vector<std::string>{std::to_string(dialect)});
    EXPECT_EQ(QueryColumn(db, "select mon$page_size from mon$database"),
              std::vector<std::string>{"8192"});
    EXPECT_EQ(QueryColumn(db, "select mon$forced_writes from mon$database"),
              std::vector<std::string>{"0"});
    // Dialect 1 divides integers as floating point, dialect 3 truncates.
    EXPECT_EQ(QueryColumn(db, "select 7 / 2 from rdb$database")[0],
              dialect == 1 ? "3.500000000000000" : "3");
  }
}

TEST(FixtureCopy, InlineSqlMakesOneDatabasePerTextAndDialect) {
  const std::string sql = "create table t (a integer);\n"
                          "insert into t values (42);\n";
  // The same text under two dialects must give two templates, since the cache key includes the
  // dialect.
  const std::string d1 = DatabaseFromSql(sql, 1);
  const std::string d3 = DatabaseFromSql(sql, 3);
  // One more statement makes a different text and so a different template. This call uses the
  // default dialect 1.
  const std::string other = DatabaseFromSql(sql + "insert into t values (7);");
  EXPECT_EQ(QueryColumn(d1, "select mon$sql_dialect from mon$database"),
            std::vector<std::string>{"1"});
  EXPECT_EQ(QueryColumn(d3, "select mon$sql_dialect from mon$database"),
            std::vector<std::string>{"3"});
  EXPECT_EQ(QueryColumn(other, "select a from t order by a"),
            (std::vector<std::string>{"7", "42"}));
  // A later copy from the cached (sql, 1) template holds only the script's one row, 42.
  EXPECT_EQ(QueryColumn(DatabaseFromSql(sql, 1), "select a from t"),
            std::vector<std::string>{"42"});
}

TEST(FixtureCopy, FailuresThrowWithIsqlsOutputAndAreNotCached) {
  struct Case {
    const char* what;
    std::string sql;
    const char* expected;
  };
  // Each case makes isql fail at a different point. The expected text is a fragment of isql's own
  // message, so the thrown error must carry isql's output.
  const std::vector<Case> cases = {
      {"statement error",
       "create table t (a integer);\ncreate table t (a integer);\n",
       "Table T already exists"},
      {"syntax error", "create tabel t (a integer);\n", "Token unknown"},
      {"terminator left changed",
       "set term ^ ;\ncreate table t (a integer)^\n", "end of statement"},
      {"error in a later statement",
       "create table t (a integer not null);\ninsert into t values (null);\n",
       "validation error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string message =
        ExpectThrowText([&] { DatabaseFromSql(c.sql); });
    EXPECT_THAT(message, HasSubstr(c.expected)) << message;
    // A second try runs isql again rather than returning a broken template.
    EXPECT_THAT(ExpectThrowText([&] { DatabaseFromSql(c.sql); }),
                HasSubstr(c.expected));
  }
  // A missing fixture must name the file in its message, even though isql never runs for it.
  EXPECT_THAT(ExpectThrowText([] { FixtureCopy("no-such-fixture.sql"); }),
              HasSubstr("no-such-fixture.sql"));
}

// The embedded engines of a test run keep their locks in the build's own
// folder, never in the machine's shared /tmp/firebird.
TEST(FixtureCopy, EmbeddedEnginesUseTheTestRunsOwnLockFolder) {
  const char* lock = std::getenv("FIREBIRD_LOCK");
  // ASSERT stops this test, because without the variable the lock folder cannot be compared.
  ASSERT_NE(lock, nullptr) << "tests must run under ctest, which sets FIREBIRD_LOCK";
  std::string folder = lock;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  EXPECT_NE(folder, "/tmp/firebird");
  // The query makes an embedded engine start, which creates fb_init in its lock folder. The check
  // that follows relies on this having run first.
  QueryColumn(FixtureCopy("harness.sql"), "select 1 from rdb$database");
  EXPECT_TRUE(Exists(folder + "/fb_init")) << folder;
}

// The embedded engine is the one the build is tested on (a missing
// LD_LIBRARY_PATH would test Firebird 3 again, silently), and the server is
// the one the build names (Firebird 3's, or the Firebird 4 server of a root
// file system), its databases made by an engine of its version, whichever
// engine the tests run on embedded.
TEST(Engines, EmbeddedIsTheBuildsEngineAndTheServerTheBuildsServer) {
  // IBTEST_ENGINE_VERSION is fixed by the build; the engine found at run time must match it.
  EXPECT_EQ(EngineMajorVersion(), IBTEST_ENGINE_VERSION);
  const bool firebird3 = IBTEST_ENGINE_VERSION == 3;
  // Catalog name lengths and byte counts differ between versions: 31 characters in 93 bytes,
  // against 63 in 252. CatalogPadded's result must be exactly the byte count.
  EXPECT_EQ(CatalogNameLength(), firebird3 ? 31 : 63);
  EXPECT_EQ(CatalogNameBytes(), firebird3 ? 93 : 252);
  EXPECT_EQ(CatalogPadded("X").size(), firebird3 ? 93u : 252u);

  // The on-disk structure's major version tells which engine made the file: 12 under Firebird 3,
  // 13 under Firebird 4.
  const std::string ods = "select mon$ods_major from mon$database";
  EXPECT_EQ(QueryColumn(FixtureCopy("harness.sql"), ods),
            std::vector<std::string>{firebird3 ? "12" : "13"});
  TestServer& server = TestServer::Instance();
  const bool server3 = TestServer::MajorVersion() == 3;
  // NewDatabase returns a plain local path; Dsn turns it into the "host/port:path" form that goes
  // through the server.
  const std::string db = server.NewDatabase("harness.sql");
  EXPECT_EQ(QueryColumn(server.Dsn(db), ods, 0, server.User(), server.Password()),
            std::vector<std::string>{server3 ? "12" : "13"});
  // The version of the engine that serves the attachment: the server's own.
  EXPECT_THAT(QueryColumn(server.Dsn(db),
                          "select rdb$get_context('SYSTEM', 'ENGINE_VERSION') from rdb$database",
                          0, server.User(), server.Password()),
              ::testing::ElementsAre(::testing::StartsWith(server3 ? "3.0." : "4.0.")));
  // Given the server's Dsn, CatalogPadded must pad to the server's byte count, not the embedded
  // engine's.
  EXPECT_EQ(CatalogPadded("X", server.Dsn(db)).size(), server3 ? 93u : 252u);
  // Read embedded once the server has let go of it: with its own engine.
  server.Stop();
  EXPECT_EQ(QueryColumn(db, ods), std::vector<std::string>{server3 ? "12" : "13"});
}

TEST(TempPath, NamesAFreshPathInTheProcessFolder) {
  // TempPath only names the path; the file must not exist yet, while the folder must.
  const std::string path = TempPath("missing.fdb");
  EXPECT_EQ(path, ProcessTempFolder() + "/missing.fdb");
  EXPECT_FALSE(Exists(path));
  EXPECT_TRUE(Exists(ProcessTempFolder()));
  // These are the rejected names: empty, a path with a slash, "..", and a name with the harness's
  // own "ibtest-" prefix.
  for (const char* bad : {"", "a/b", "..", "ibtest-copies"}) {
    EXPECT_THROW(TempPath(bad), std::invalid_argument) << bad;
  }
}

// --- isql access -------------------------------------------------------------

class QueryColumnShapes : public ::testing::Test {
 protected:
  // Builds one dialect 3 database for the whole suite, and every test only reads it. The rows
  // probe QueryColumn's parser: a NULL row, an empty string, leading and trailing blanks, a
  // CHAR(6) padded with blanks, and a BLOB with a line break. A name that reads like isql's
  // "Records affected" footer and a BLOB holding an empty line are included too.
  static void SetUpTestSuite() {
    database_ = new std::string(DatabaseFromSql(
        "create table \"MY TABLE\" (id integer, \"THE NAME\" varchar(60),\n"
        "  code char(6), note blob sub_type text);\n"
        "commit;\n"
        "insert into \"MY TABLE\" values (1, 'two words', 'ab', 'one');\n"
        "insert into \"MY TABLE\" values (2, null, null, null);\n"
        "insert into \"MY TABLE\" values (3, '', '  x', 'first line\n"
        "second line');\n"
        "insert into \"MY TABLE\" values (4, '  leading and trailing  ',\n"
        "  'z', '');\n"
        "insert into \"MY TABLE\" values (5, 'Records affected: 9', 'q',\n"
        "  'a\n\nb');\n"
        "commit;\n",
        3));
  }
  // Frees the shared path once the suite ends. Resetting the pointer to null leaves no dangling
  // value behind.
  static void TearDownTestSuite() {
    delete database_;
    database_ = nullptr;
  }
  static std::string* database_;
};

std::string* QueryColumnShapes::database_ = nullptr;

TEST_F(QueryColumnShapes, ReadsTheFirstColumnOfEachShape) {
  struct Case {
    const char* select;
    std::vector<std::string> expected;
  };
  // For CHAR(6), 'ab' is stored padded to six characters and comes back trimmed as "ab". "  x"
  // keeps its leading blanks, since only trailing blanks are trimmed. An empty result gives an
  // empty vector.
  const std::vector<Case> cases = {
      {"select id from \"MY TABLE\" where id < 0", {}},
      {"select \"THE NAME\" from \"MY TABLE\" order by id",
       {"two words", "<null>", "", "  leading and trailing",
        "Records affected: 9"}},
      // Only the first column counts, whatever follows it.
      {"select \"THE NAME\", id, note from \"MY TABLE\" order by id desc",
       {"Records affected: 9", "  leading and trailing", "", "<null>",
        "two words"}},
      {"select code as \"a label with blanks\", id from \"MY TABLE\" "
       "order by id",
       {"ab", "<null>", "  x", "z", "q"}},
      {"select note from \"MY TABLE\" where id in (1, 2, 3) order by id",
       {"one", "<null>", "first line\nsecond line"}},
      {"select note, id from \"MY TABLE\" where id = 5", {"a\n\nb"}},
      {"select note from \"MY TABLE\" where id >= 4 order by id",
       {"", "a\n\nb"}},
      {"select cast(2.5 as numeric(9, 2)), 'x' from rdb$database", {"2.50"}},
      {"select id from \"MY TABLE\" order by id;", {"1", "2", "3", "4", "5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.select);
    // Every case runs against the one shared database with the client dialect left at the
    // database's own.
    EXPECT_EQ(QueryColumn(*database_, c.select), c.expected);
  }
}

TEST_F(QueryColumnShapes, ReadsManyRowsInOrder) {
  // The query returns 1000 rows in descending order, with a second column that must be ignored.
  // Row i must therefore read 1000 - i, for example "1000" at i = 0.
  const std::vector<std::string> values = QueryColumn(
      *database_,
      "with recursive r (n) as (select 1 from rdb$database union all "
      "select n + 1 from r where n < 1000) select n, 'pad' from r "
      "order by n desc");
  ASSERT_EQ(values.size(), 1000u);
  for (size_t i = 0; i < values.size(); ++i) {
    // ASSERT stops at the first wrong row instead of reporting up to 1000 failures.
    ASSERT_EQ(values[i], std::to_string(1000 - i)) << "row " << i;
  }
}

TEST_F(QueryColumnShapes, FailuresThrowWithIsqlsMessage) {
  EXPECT_THAT(ExpectThrowText([] {
                // isql's message names the unknown table in upper case, as it was stored, so the
                // check looks for NO_SUCH_TABLE.
                QueryColumn(*database_, "select x from no_such_table");
              }),
              HasSubstr("NO_SUCH_TABLE"));
  EXPECT_THAT(ExpectThrowText([] {
                // A database that was never created must make Isql throw with its path in the
                // message.
                Isql(TempPath("never-created.fdb"),
                     "select 1 from rdb$database;");
              }),
              HasSubstr("never-created.fdb"));
}

// --- the private server --------------------------------------------------------

// Listening TCP sockets on `port`, as "address" strings from /proc/net.
std::vector<std::string> Listeners(int port) {
  // Reads both the IPv4 and the IPv6 tables and skips each table's header line. Of every row it
  // needs only the local address and the state.
  std::vector<std::string> found;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      // The local field is hex "ADDR:PORT", so the port is parsed in base 16. For example,
      // "0100007F:0BB8" is port 3000, and "0100007F" is added to the result.
      size_t colon = local.rfind(':');
      // Only rows whose state is "0A" are kept, which are the listening sockets the function
      // returns.
      if (state != "0A" || colon == std::string::npos) continue;
      if (std::stoi(local.substr(colon + 1), nullptr, 16) != port) continue;
      found.push_back(local.substr(0, colon));
    }
  }
  return found;
}

TEST(TestServer, AcceptsItsPasswordRefusesOthersOnLoopbackOnly) {
  TestServer& server = TestServer::Instance();
  const std::string db = server.NewDatabase("harness.sql");
  // The address is numeric loopback, and the path after the colon is the server's view of the
  // file, which need not be the local path.
  EXPECT_EQ(server.Dsn(db),
            "127.0.0.1/" + std::to_string(server.Port()) + ":" + server.ServerPath(db));
  // The system's server opens the file by its own path; a server in a root
  // file system by the path inside the root, where the file is.
  if (TestServer::MajorVersion() == 3) {
    EXPECT_EQ(server.ServerPath(db), db);
  } else {
    // Under a root file system, the server's path joined after the root must give the local path,
    // and it must lie in the root's /tmp/ibtest-server- folders.
    EXPECT_EQ(std::getenv("IBTOOLS_TEST_SERVER_ROOT") + server.ServerPath(db), db);
    EXPECT_EQ(server.ServerPath(db).rfind("/tmp/ibtest-server-", 0), 0u) << db;
  }
  EXPECT_EQ(server.User(), "SYSDBA");
  // The password is at least 16 characters long, so it is a generated one rather than a short
  // default.
  EXPECT_GE(server.Password().size(), 16u);

  EXPECT_EQ(QueryColumn(server.Dsn(db),
                        "select current_user from rdb$database", 0,
                        server.User(), server.Password()),
            std::vector<std::string>{"SYSDBA"});
  // The attachment really came over TCP, not through the embedded engine.
  EXPECT_EQ(QueryColumn(server.Dsn(db),
                        "select mon$remote_protocol from mon$attachments "
                        "where mon$attachment_id = current_connection",
                        0, server.User(), server.Password()),
            std::vector<std::string>{"TCPv4"});
  EXPECT_EQ(QueryColumn(server.Dsn(db), "select total from harness_count", 0,
                        server.User(), server.Password()),
            std::vector<std::string>{"3"});

  // The wrong passwords include the right one with a character appended, and "masterkey". Each
  // must be refused with the server's login message.
  for (const std::string& password :
       {std::string("wrong"), server.Password() + "x", std::string("masterkey")}) {
    SCOPED_TRACE(password);
    EXPECT_THAT(ExpectThrowText([&] {
                  Isql(server.Dsn(db), "select 1 from rdb$database;", 0,
                       server.User(), password);
                }),
                HasSubstr(kLoginRefused));
  }

  // 0100007F is 127.0.0.1 as /proc/net/tcp writes it.
  EXPECT_EQ(Listeners(server.Port()), std::vector<std::string>{"0100007F"});
}

TEST(TestServer, StopsOnRequestAndStartsAgain) {
  TestServer& server = TestServer::Instance();
  const std::string db = server.NewDatabase("harness.sql");
  // The port and pid are kept, because after Stop they are the only way to check that the old
  // server and its socket are gone.
  const int old_port = server.Port();
  const pid_t old_pid = server.Pid();
  ASSERT_GT(old_pid, 0);

  server.Stop();
  EXPECT_FALSE(server.Running());
  // Stop must end the process, not merely ask it to end; a leftover zombie still counts as gone.
  EXPECT_TRUE(ProcessGone(old_pid));
  EXPECT_TRUE(Listeners(old_port).empty());
  EXPECT_THAT(ExpectThrowText([&] {
                Isql(server.Dsn(db), "select 1 from rdb$database;", 0,
                     server.User(), server.Password());
              }),
              HasSubstr("Unable to complete network request"));

  // Instance() starts a new server after Stop. Dsn is asked of it again because its port may
  // differ, and the database keeps its rows across the restart.
  TestServer& again = TestServer::Instance();
  EXPECT_TRUE(again.Running());
  EXPECT_EQ(QueryColumn(again.Dsn(db), "select count(*) from harness_item", 0,
                        again.User(), again.Password()),
            std::vector<std::string>{"3"});
}

TEST(TestServer, UnusedPortHasNoListener) {
  // UnusedPort must give a port with no listener, where a connection fails with a network error
  // rather than a login error.
  const int port = UnusedPort();
  EXPECT_GT(port, 0);
  EXPECT_TRUE(Listeners(port).empty());
  EXPECT_THAT(ExpectThrowText([&] {
                Isql("127.0.0.1/" + std::to_string(port) + ":/nowhere.fdb",
                     "select 1 from rdb$database;", 0, "SYSDBA", "x");
              }),
              HasSubstr("Unable to complete network request"));
}

// Run only as a child of ProcessEnd tests below: prints the temporary folder
// and the server's process id, then ends as IBTEST_HELPER_END says.
TEST(HarnessHelper, DISABLED_StartsServerAndEnds) {
  TestServer& server = TestServer::Instance();
  // RunHelper parses these three lines by their prefixes, so their format is shared with it.
  std::printf("folder=%s\nserver_root=%s\npid=%d\n", ProcessTempFolder().c_str(),
              server.Root().c_str(), static_cast<int>(server.Pid()));
  // The flush pushes the lines into the pipe before a possible abort, which would drop stdio's
  // buffered output.
  std::fflush(stdout);
  const char* end = std::getenv("IBTEST_HELPER_END");
  const std::string how = end != nullptr ? end : "";
  if (how == "abort") std::abort();
  // ADD_FAILURE is non-fatal, so the child still ends normally, running its end-of-process
  // cleanup, and exits with 1.
  if (how == "fail") ADD_FAILURE() << "failing on purpose";
}

struct HelperRun {
  ProgramResult result;
  std::string folder;
  std::string server_root;
  pid_t server_pid = 0;
};

HelperRun RunHelper(const std::string& how) {
  HelperRun run;
  // Runs this same test binary again, selecting only the disabled helper. The environment variable
  // tells the helper how to end.
  run.result = RunProgram(
      "/proc/self/exe",
      {"--gtest_also_run_disabled_tests",
       "--gtest_filter=HarnessHelper.DISABLED_StartsServerAndEnds"},
      {"IBTEST_HELPER_END=" + how});
  std::istringstream lines(run.result.out);
  std::string line;
  while (std::getline(lines, line)) {
    // The substr offsets are the prefix lengths: "folder=" is 7, "server_root=" is 12 and "pid="
    // is 4. A missing line leaves its field empty or 0, and the callers check for that.
    if (line.rfind("folder=", 0) == 0) run.folder = line.substr(7);
    if (line.rfind("server_root=", 0) == 0) run.server_root = line.substr(12);
    if (line.rfind("pid=", 0) == 0) run.server_pid = std::stoi(line.substr(4));
  }
  return run;
}

// Waits up to 500 × 10 ms, that is 5 seconds, then returns the final state.
bool WaitUntilGone(pid_t pid) {
  // Bounded: the kill on parent death is asynchronous.
  for (int i = 0; i < 500 && !ProcessGone(pid); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return ProcessGone(pid);
}

TEST(ProcessEnd, NormalEndStopsServerAndRemovesFolderEvenWhenTestsFail) {
  // Both a passing and a failing child must stop the server and remove both folders. Their exit
  // codes are 0 and 1.
  for (const std::string how : {"pass", "fail"}) {
    SCOPED_TRACE(how);
    HelperRun run = RunHelper(how);
    EXPECT_EQ(run.result.exit_code, how == "pass" ? 0 : 1) << run.result.out;
    ASSERT_FALSE(run.folder.empty()) << run.result.out << run.result.err;
    ASSERT_GT(run.server_pid, 0);
    // The child has its own temporary folder, so removing it cannot touch this process's folder.
    EXPECT_NE(run.folder, ProcessTempFolder());
    EXPECT_TRUE(ProcessGone(run.server_pid));
    EXPECT_FALSE(Exists(run.folder));
    // The server's folder too, wherever it was (in a root file system it is
    // not in the temporary folder).
    ASSERT_FALSE(run.server_root.empty()) << run.result.out;
    EXPECT_FALSE(Exists(run.server_root));
  }
}

// Run only as a child of the test below: a test that starts the server
// without being listed in testing/server_tests.txt.
TEST(HarnessHelper, DISABLED_UnlistedTestStartsServer) {
  TestServer& server = TestServer::Instance();
  // Never reached when the check works: the child fails before the server starts, so "pid=" must
  // not appear in its output.
  std::printf("pid=%d\n", static_cast<int>(server.Pid()));
}

// The runs against a second server pick the server tests by their list: a
// test that is not listed fails before any server is started.
TEST(TestServer, AnUnlistedTestThatStartsItFails) {
  const std::vector<std::string>& listed = ListedServerTests();
  EXPECT_NE(std::find(listed.begin(), listed.end(),
                      "TestServer.AcceptsItsPasswordRefusesOthersOnLoopbackOnly"),
            listed.end());
  // The child must exit with 1 and name itself in the message.
  ProgramResult run = RunProgram(
      "/proc/self/exe",
      {"--gtest_also_run_disabled_tests",
       "--gtest_filter=HarnessHelper.DISABLED_UnlistedTestStartsServer"});
  EXPECT_EQ(run.exit_code, 1) << run.out;
  EXPECT_THAT(run.out, HasSubstr("the test HarnessHelper.DISABLED_UnlistedTestStartsServer uses "
                                 "the test server but is not listed in "));
  EXPECT_THAT(run.out, ::testing::Not(HasSubstr("pid=")));
}

TEST(ProcessEnd, CrashKillsServer) {
  HelperRun run = RunHelper("abort");
  // A child killed by a signal is reported as 128 plus the signal number.
  EXPECT_EQ(run.result.exit_code, 128 + SIGABRT);
  ASSERT_GT(run.server_pid, 0) << run.result.out << run.result.err;
  // The kill reaches the server asynchronously after the child dies, so this waits rather than
  // checking once.
  EXPECT_TRUE(WaitUntilGone(run.server_pid));
  // A crash leaves the folder behind; it is this test's to remove.
  ASSERT_THAT(run.folder, HasSubstr("/ibtest."));
  RemoveTree(run.folder);
  ASSERT_THAT(run.server_root, HasSubstr("/ibtest-server"));
  RemoveTree(run.server_root);
}

// --- the program runner ----------------------------------------------------------

TEST(RunProgram, CapturesOutputErrorAndStatusSeparately) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> env;
    ProgramResult expected;
  };
  // ProgramResult is built as {exit_code, out, err}. In the arguments case, "sh" becomes $0 and
  // the rest reach "$@" unchanged, with no quoting, expansion or globbing. In env, "NAME=value"
  // adds a variable and a bare "NAME" removes it.
  const std::vector<Case> cases = {
      {"streams and status",
       {"-c", "printf 'to out'; printf 'to err' >&2; exit 3"},
       {},
       {3, "to out", "to err"}},
      {"arguments pass untouched, no shell between",
       {"-c", "printf '[%s]' \"$@\"", "sh", "a b", "'q'", "", "$HOME", "*"},
       {},
       {0, "[a b]['q'][][$HOME][*]", ""}},
      {"standard input is /dev/null",
       {"-c", "readlink /proc/$$/fd/0; wc -c"},
       {},
       {0, "/dev/null\n0\n", ""}},
      {"environment added and removed",
       {"-c", "printf '%s,%s' \"$IBTEST_ADDED\" \"${HOME-unset}\""},
       {"IBTEST_ADDED=yes it is", "HOME"},
       {0, "yes it is,unset", ""}},
      {"death by signal", {"-c", "kill -TERM $$"}, {}, {128 + SIGTERM, "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty env list leaves the child's environment as this process's own.
    ProgramResult result = RunProgram("/bin/sh", c.args, c.env);
    EXPECT_EQ(result.exit_code, c.expected.exit_code);
    EXPECT_EQ(result.out, c.expected.out);
    EXPECT_EQ(result.err, c.expected.err);
  }
}

TEST(RunProgram, LargeOutputOnBothStreamsDoesNotBlock) {
  // stderr is filled first: a runner that read stdout to its end before
  // touching stderr would wait forever on a child blocked writing stderr.
  ProgramResult result = RunProgram(
      "/bin/sh", {"-c",
                  "head -c 1000000 /dev/zero | tr '\\0' e >&2; "
                  "head -c 1500000 /dev/zero | tr '\\0' o"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, std::string(1500000, 'o'));
  EXPECT_EQ(result.err, std::string(1000000, 'e'));

  const std::string input(2000000, 'i');
  // cat must take 2 MB of input while its output is read at the same time; feeding all input
  // before reading would deadlock once the pipes fill.
  ProgramResult echoed = RunProgramWithInput("cat", {}, input);
  EXPECT_EQ(echoed.exit_code, 0);
  EXPECT_EQ(echoed.out.size(), input.size());
  EXPECT_EQ(echoed.out, input);

  // A child that ignores its input must not end the test with SIGPIPE.
  ProgramResult ignoring = RunProgramWithInput("/bin/true", {}, input);
  EXPECT_EQ(ignoring.exit_code, 0);
}

TEST(RunProgram, StandardInputAndOutputClosedFullOrWithoutReader) {
  using Output = StandardStreams::Output;
  struct Case {
    const char* what;
    // The streams are {input closed, output mode}. The default {} gives /dev/null as input and a
    // captured pipe as output.
    StandardStreams streams;
    const char* script;
    ProgramResult expected;
  };
  // What descriptors 0 and 1 of the shell are, told on standard error, the
  // one stream still captured; only builtins, so that no pipe or redirection
  // of the shell's own can take a closed descriptor before it is looked at.
  const char kShow[] =
      "for fd in 0 1; do f=/proc/$$/fd/$fd; "
      "if [ ! -e $f ]; then r=closed; elif [ $f -ef /dev/null ]; then r=/dev/null; "
      "elif [ $f -ef /dev/full ]; then r=/dev/full; elif [ -p $f ]; then r=pipe; "
      "else r=other; fi; printf '%s\\n' $r >&2; done";
  // In the /dev/full case, printf fails because the device has no space, so the || branch reports
  // it. In the broken-pipe case, the shell dies of SIGPIPE on its first write, so the second
  // printf never runs and standard error stays empty.
  const std::vector<Case> cases = {
      {"both as by default", {}, kShow, {0, "", "/dev/null\npipe\n"}},
      {"input closed", {true, Output::kCaptured}, kShow, {0, "", "closed\npipe\n"}},
      {"input and output closed", {true, Output::kClosed}, kShow,
       {0, "", "closed\nclosed\n"}},
      {"output on /dev/full", {false, Output::kFull}, kShow,
       {0, "", "/dev/null\n/dev/full\n"}},
      {"a write to /dev/full fails", {false, Output::kFull},
       "printf x 2>/dev/null || printf failed >&2", {0, "", "failed"}},
      {"a write to a pipe without reader raises SIGPIPE", {false, Output::kBrokenPipe},
       "printf x; printf 'not reached' >&2", {128 + SIGPIPE, "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProgramResult result = RunProgramWithStreams("/bin/sh", {"-c", c.script}, c.streams);
    EXPECT_EQ(result.exit_code, c.expected.exit_code);
    EXPECT_EQ(result.out, c.expected.out);
    EXPECT_EQ(result.err, c.expected.err);
  }
}

TEST(RunProgram, MissingProgramThrows) {
  // A missing absolute path must be named in the error. A bare name that is found nowhere must say
  // "not found".
  EXPECT_THAT(ExpectThrowText([] { RunProgram("/no/such/program", {}); }),
              HasSubstr("/no/such/program"));
  EXPECT_THAT(
      ExpectThrowText([] { RunProgram("no-such-program-ibtest", {}); }),
      HasSubstr("not found"));
}

}  // namespace
}  // namespace ibtest
