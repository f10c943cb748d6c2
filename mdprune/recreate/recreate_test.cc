// -recreate FILE: the script puts back what a run dropped (the metadata
// extract after the script equals the one before the run, rows unchanged),
// with and without -ce, and a dry run writes the same script; the file is
// never overwritten, never half-written, and no drop it does not hold is
// committed.

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixture_database.h"
#include "kill_after_lines.h"
#include "metadata_extract.h"
#include "row_snapshot.h"
#include "run_program.h"
#include "test_server.h"
#include "recreate/script_checks.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

using Statements = std::vector<std::string>;

const std::vector<std::string> kEverything = {"-v", "*", "-p", "*", "-t", "*", "-i", "*",
                                              "-c", "*", "-x", "*", "-f", "*", "-k", "*"};

bool Exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// The metadata extract of `database` (isql -x), as statements.
Statements Extract(const std::string& database) { return ibtest::ExtractMetadata(database); }

// What every table holds.
std::map<std::string, std::string> Rows(const std::string& database) {
  return ibtest::RowSnapshot(database);
}

// The names in `folder` that begin with `prefix`.
std::vector<std::string> FilesStartingWith(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }
std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

struct RoundTrip {
  const char* fixture;
  int dialect;
  std::vector<std::string> args;  // besides -database and -recreate
  // A catalog query that lists what the run must have dropped.
  const char* dropped;
};

TEST(Recreate, TheScriptPutsBackWhatTheRunDropped) {
  const std::vector<std::string> everything_ce = {
      "-ce", "-silent", "-v", "*", "-p", "*", "-t", "*", "-i", "*", "-c", "*", "-x", "*",
      "-f", "*", "-k", "*"};
  const std::vector<RoundTrip> cases = {
      {"recreate_dialect1.sql", 1, kEverything, kViews},
      {"recreate_dialect1.sql", 1, everything_ce, kTriggers},
      {"recreate_dialect3.sql", 3, kEverything, kProcedures},
      {"recreate_dialect3.sql", 3, everything_ce, kConstraints},
      {"mdprune_recreate.sql", 1, kEverything, kViews},
      {"mdprune_recreate.sql", 3, everything_ce, kTriggers},
      {"mdprune_recreate.sql", 3,
       {"-ce", "-v", "customer_totals", "-x", "e_short", "-c", "pk_customers"}, kExceptions},
      // Dependents reached from what was named: a package's body alone.
      {"mdprune_recreate.sql", 1, {"-v", "big_orders"}, kFunctions},
      {"mdprune_recreate.sql", 3, {"-i", "orders_total", "orders_idle", "orders_expr"},
       kIndices},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(std::string(c.fixture) + " " + ::testing::PrintToString(c.args));
    const std::string db = ibtest::FixtureCopy(c.fixture, c.dialect);
    const std::string script = db + ".recreate.sql";
    const Statements before = Extract(db);
    const std::map<std::string, std::string> rows = Rows(db);
    const std::vector<std::string> listed = Catalog(db, c.dropped);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"-recreate", script});
    Outcome run = RunOn(db, args);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(Catalog(db, c.dropped), listed) << "nothing was dropped";
    Replay(script, db);
    EXPECT_TRUE(ibtest::SameMetadata(before, Extract(db)));
    EXPECT_EQ(Rows(db), rows);
  }
}

TEST(Recreate, ADryRunWritesTheScriptOfTheRealRun) {
  for (int dialect : {1, 3}) {
    const std::string fixture = "recreate_dialect" + std::to_string(dialect) + ".sql";
    for (const std::vector<std::string>& list :
         {kEverything, std::vector<std::string>{"-t", "*", "-x", "*"}}) {
      SCOPED_TRACE(fixture + " " + ::testing::PrintToString(list));
      const std::string dry_db = ibtest::FixtureCopy(fixture, dialect);
      const std::string real_db = ibtest::FixtureCopy(fixture, dialect);
      std::vector<std::string> dry = {"-dryrun", "-ce", "-recreate", dry_db + ".sql"};
      std::vector<std::string> real = {"-recreate", real_db + ".sql"};
      dry.insert(dry.end(), list.begin(), list.end());
      real.insert(real.end(), list.begin(), list.end());
      const Statements before = Extract(dry_db);
      EXPECT_EQ(RunOn(dry_db, dry).exit_code, 0);
      EXPECT_EQ(RunOn(real_db, real).exit_code, 0);
      EXPECT_TRUE(ibtest::SameMetadata(before, Extract(dry_db)));
      const std::string script = ReadFile(real_db + ".sql");
      EXPECT_NE(script.find("CREATE TRIGGER"), std::string::npos);
      EXPECT_EQ(WithoutRunLines(ReadFile(dry_db + ".sql")), WithoutRunLines(script));
    }
  }
}

TEST(Recreate, TheHeaderNamesTheRunWithoutItsPassword) {
  const std::string db = ibtest::FixtureCopy("mdprune_recreate.sql", 1);
  const std::string script = db + ".sql";
  Outcome run = RunOn(db, {"-password", "secret", "-recreate", script, "-x", "e_quote"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  const std::string text = ReadFile(script);
  const std::string head = "/* Re-creates what mdprune dropped.\n   database: " + db +
                           "\n   written: ";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_NE(text.find("\n   command line: mdprune -database " + db +
                      " -password *** -recreate " + script +
                      " -x e_quote\n   objects: 2 */\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("secret"), std::string::npos);
}

// What a refusal restored is not in the script; what stands is.
TEST(Recreate, ARefusedObjectAndWhatWasRestoredForItAreLeftOut) {
  const std::string db = ibtest::DatabaseFromSql(
      "create table t (id integer not null, constraint t_pk primary key (id));\n"
      "create view w as select id from t;\n"
      "set term ^;\n"
      "create procedure q returns (n integer) as begin "
      "select count(*) from t where id > 0 plan (t index (t_pk)) into :n; suspend; end^\n"
      "set term ;^\n");
  const std::string script = db + ".sql";
  // The index belongs to its constraint: the server refuses its drop, and
  // the procedure dropped for it is restored.
  Outcome run = RunOn(db, {"-recreate", script, "-v", "w", "-i", "t_pk"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_NE(run.out.find("T_PK (i) not dropped: the 1 object dropped for it is restored"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(Catalog(db, kProcedures), (std::vector<std::string>{"Q"}));
  const std::string text = ReadFile(script);
  EXPECT_NE(text.find("CREATE VIEW W (ID) AS"), std::string::npos) << text;
  EXPECT_EQ(text.find("PROCEDURE Q"), std::string::npos) << text;
  EXPECT_EQ(text.find("T_PK"), std::string::npos) << text;
  EXPECT_NE(text.find("   objects: 1 */"), std::string::npos) << text;
}

// A trigger on commit refuses every commit once W2 is dropped.
const char kRefusingCommit[] =
    "create table t (id integer);\n"
    "create view w1 as select id from t;\n"
    "create view w2 as select id from t;\n"
    "create exception refused 'commit refused';\n"
    "set term ^;\n"
    "create trigger w2_dropped after drop view as begin\n"
    "  if (rdb$get_context('DDL_TRIGGER', 'OBJECT_NAME') = 'W2') then\n"
    "    rdb$set_context('USER_SESSION', 'W2_DROPPED', 1);\n"
    "end^\n"
    "create trigger refuse_commit on transaction commit as begin\n"
    "  if (rdb$get_context('USER_SESSION', 'W2_DROPPED') is not null) then\n"
    "    exception refused;\n"
    "end^\n"
    "set term ;^\n";

// A commit that the server refuses makes nothing permanent: without -ce
// the script is removed, and with -ce it goes back to what the commits
// before it made permanent, so that it replays on the database as it is.
// (A trigger on commit refuses every commit once W2 is dropped.)
TEST(Recreate, ARefusedCommitTakesItsDropsOutOfTheScript) {
  for (bool commit_each : {false, true}) {
    SCOPED_TRACE(commit_each ? "-ce" : "without -ce");
    const std::string db = ibtest::DatabaseFromSql(kRefusingCommit);
    const std::string script = db + ".recreate.sql";
    std::vector<std::string> args = {"-recreate", script, "-v", "w1", "w2"};
    if (commit_each) args.push_back("-ce");
    Outcome run = RunOn(db, args);
    EXPECT_EQ(run.exit_code, 2) << run.out;
    EXPECT_NE(run.out.find("commit refused"), std::string::npos) << run.out;
    if (!commit_each) {
      EXPECT_EQ(Catalog(db, kViews), (std::vector<std::string>{"W1", "W2"}));
      EXPECT_FALSE(Exists(script));
      continue;
    }
    // W1's drop was committed, W2's refused.
    EXPECT_EQ(Catalog(db, kViews), (std::vector<std::string>{"W2"}));
    const std::string text = ReadFile(script);
    EXPECT_NE(text.find("CREATE VIEW W1 (ID) AS"), std::string::npos) << text;
    EXPECT_EQ(text.find("W2"), std::string::npos) << text;
    Replay(script, db);
    EXPECT_EQ(Catalog(db, kViews), (std::vector<std::string>{"W1", "W2"}));
  }
}

// A dry run leaves what the real run would leave: no script when the server
// would not commit, with -ce or without (a dry run does not apply it).
TEST(Recreate, ADryRunThatTheServerWouldRefuseLeavesNoScript) {
  for (bool commit_each : {false, true}) {
    SCOPED_TRACE(commit_each ? "-ce" : "without -ce");
    const std::string db = ibtest::DatabaseFromSql(kRefusingCommit);
    const std::string script = db + ".recreate.sql";
    std::vector<std::string> args = {"-dryrun", "-recreate", script, "-v", "w1", "w2"};
    if (commit_each) args.push_back("-ce");
    Outcome run = RunOn(db, args);
    EXPECT_EQ(run.exit_code, 2) << run.out;
    EXPECT_NE(run.out.find("commit refused"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("the server would not commit these drops"), std::string::npos)
        << run.out;
    EXPECT_FALSE(Exists(script));
    EXPECT_EQ(FilesStartingWith(FolderOf(script), BaseName(script)),
              std::vector<std::string>{});
    EXPECT_EQ(Catalog(db, kViews), (std::vector<std::string>{"W1", "W2"}));
  }
}

// The privileges granted to a dropped routine come back on each kind of
// object: USAGE on a sequence and on an exception, INSERT on a table,
// EXECUTE on a function.
TEST(Recreate, ARoutinesPrivilegesComeBackOnEachKindOfObject) {
  const char kPrivileges[] =
      "select trim(rdb$user) || ' ' || trim(rdb$privilege) || ' ' || "
      "trim(rdb$relation_name) || ' ' || rdb$object_type from rdb$user_privileges where rdb$user = 'P' order by 1";
  const std::string db = ibtest::DatabaseFromSql(
      "create table t (id bigint);\n"
      "create sequence s;\n"
      "create exception e 'none';\n"
      "set term ^;\n"
      "create function f returns bigint as begin return next value for s; end^\n"
      "create procedure p returns (n bigint) as begin\n"
      "  n = next value for s; insert into t values (f()); suspend;\n"
      "  if (n < 0) then exception e; end^\n"
      "set term ;^\n"
      "grant usage on sequence s to procedure p;\n"
      "grant usage on exception e to procedure p;\n"
      "grant insert on t to procedure p;\n"
      "grant execute on function f to procedure p;\n",
      3);
  const std::string script = db + ".sql";
  const Statements before = Extract(db);
  const std::vector<std::string> privileges = Catalog(db, kPrivileges);
  ASSERT_EQ(privileges,
            (std::vector<std::string>{"P G E 7", "P G S 14", "P I T 0", "P X F 15"}));
  Outcome run = RunOn(db, {"-recreate", script, "-p", "p"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(Catalog(db, kPrivileges), std::vector<std::string>{});
  EXPECT_NE(ReadFile(script).find("GRANT USAGE ON SEQUENCE \"S\" TO PROCEDURE \"P\";\n"),
            std::string::npos);
  Replay(script, db);
  EXPECT_EQ(Catalog(db, kPrivileges), privileges);
  EXPECT_TRUE(ibtest::SameMetadata(before, Extract(db)));
}

struct UnsafeFile {
  const char* what;
  std::string path;
  std::string message;
};

TEST(Recreate, AFileThatIsThereOrCannotBeMadeEndsTheRunBeforeAnyDrop) {
  const std::string db = ibtest::FixtureCopy("mdprune_recreate.sql", 1);
  const std::string existing = ibtest::TempPath("existing-script.sql");
  { std::ofstream(existing) << "the only copy"; }
  const std::string plain_file = ibtest::TempPath("plain-file");
  { std::ofstream(plain_file) << "x"; }
  const std::vector<UnsafeFile> cases = {
      {"an existing file", existing,
       "the script file " + existing + " exists already: mdprune never overwrites a file"},
      {"a missing folder", ibtest::TempPath("no-folder") + "/s.sql",
       "cannot create the script file " + ibtest::TempPath("no-folder") +
           "/s.sql: No such file or directory"},
      {"a folder that is a file", plain_file + "/s.sql",
       "cannot create the script file " + plain_file + "/s.sql: Not a directory"},
      {"no name", "", "-recreate: no file name given"},
  };
  const std::vector<std::string> views = Catalog(db, kViews);
  for (const UnsafeFile& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome run = RunOn(db, {"-recreate", c.path, "-v", "*"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, Lines({c.message}));
    EXPECT_EQ(Catalog(db, kViews), views);
  }
  EXPECT_EQ(ReadFile(existing), "the only copy");
}

// Through the test server, so that only the script is written by the
// process whose file size is limited: a write that fails at the commit
// rolls everything back, and no file is left, whether the shell passes
// SIGXFSZ on ignored or at its default (which ends the process).
TEST(Recreate, AScriptThatCannotBeWrittenCommitsNothing) {
  ibtest::TestServer& server = ibtest::TestServer::Instance();
  for (bool commit_each : {false, true}) {
    for (const char* signal : {"trap '' XFSZ; ", ""}) {
      SCOPED_TRACE(std::string(commit_each ? "-ce" : "without -ce") +
                   (*signal != '\0' ? ", SIGXFSZ ignored" : ", SIGXFSZ at its default"));
      const std::string path = server.NewDatabase("mdprune_recreate.sql");
      const std::string script = path + ".sql";
      std::string command = std::string("ulimit -f 1; ") + signal + "exec \"$0\" \"$@\"";
      std::vector<std::string> args = {"-c",       command,         MDPRUNE_BINARY,
                                       "-database", server.Dsn(path), "-user",
                                       server.User(), "-password",    server.Password(),
                                       "-silent",    "-recreate",     script};
      if (commit_each) args.push_back("-ce");
      args.insert(args.end(), kEverything.begin(), kEverything.end());
      ibtest::ProgramResult run = ibtest::RunProgram("/bin/sh", args);
      EXPECT_EQ(run.exit_code, 2) << run.out;
      const std::string reason = "cannot write the script file " + script + ": File too large";
      EXPECT_NE(run.out.find(reason), std::string::npos) << run.out;
      EXPECT_FALSE(Exists(script));
      EXPECT_EQ(FilesStartingWith(FolderOf(script), BaseName(script)),
                std::vector<std::string>{});
      EXPECT_EQ(Catalog(server.Dsn(path), kViews, 0, server.User(), server.Password()),
                (std::vector<std::string>{"BIG_ORDERS", "CUSTOMER_TOTALS"}));
    }
  }
}

// With -ce and a limit that the first versions of the script stay under: the
// commits before the failed write stay, the script holds them, and replayed
// it gives back what was there.
TEST(Recreate, AScriptThatStopsGrowingHoldsWhatWasCommitted) {
  ibtest::TestServer& server = ibtest::TestServer::Instance();
  const std::string path = server.NewDatabase("mdprune_recreate.sql");
  const Statements before = Extract(path);
  const std::string script = path + ".sql";
  std::vector<std::string> args = {"-c",       "ulimit -f 8; exec \"$0\" \"$@\"",
                                   MDPRUNE_BINARY,  "-database",
                                   server.Dsn(path), "-user",
                                   server.User(),   "-password",
                                   server.Password(), "-silent",
                                   "-ce",           "-recreate",
                                   script};
  args.insert(args.end(), kEverything.begin(), kEverything.end());
  ibtest::ProgramResult run = ibtest::RunProgram("/bin/sh", args);
  EXPECT_EQ(run.exit_code, 2) << run.out;
  EXPECT_NE(run.out.find("cannot write the script file " + script + ": File too large"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(FilesStartingWith(FolderOf(script), BaseName(script)),
            std::vector<std::string>{BaseName(script)});
  server.Stop();
  EXPECT_FALSE(ibtest::SameMetadata(before, Extract(path))) << "nothing was committed";
  // By the server's engine, which made the file.
  ibtest::ProgramResult replay =
      ibtest::RunProgram(MDPRUNE_ISQL, {"-q", "-bail", "-ch", "UTF8", "-i", script, path},
                         ibtest::ServerEngineEnvironment());
  EXPECT_EQ(replay.exit_code, 0) << replay.out << replay.err;
  EXPECT_EQ(replay.err, "");
  EXPECT_TRUE(ibtest::SameMetadata(before, Extract(path)));
}

// The names of the files created in `folder` while mdprune runs with
// `args`: the folder is watched, so that each file is seen however briefly
// it is there.
std::multiset<std::string> CreatedWhileRunning(const std::string& folder,
                                               const std::vector<std::string>& args) {
  std::multiset<std::string> created;
  const int watch = ::inotify_init1(IN_NONBLOCK);
  EXPECT_GE(watch, 0);
  EXPECT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO), 0);
  ibtest::ProgramResult run = ibtest::RunProgram(MDPRUNE_BINARY, args);
  EXPECT_EQ(run.exit_code, 0) << run.out;
  alignas(inotify_event) char buffer[64 * 1024];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->len > 0) created.insert(event->name);
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  return created;
}

// Every file a run makes next to FILE while it writes it has a name that
// says it is not the script: FILE.partial-PID.
TEST(Recreate, TheFileBeingWrittenIsNamedPartial) {
  const std::string db = ibtest::FixtureCopy("mdprune_recreate.sql", 1);
  const std::string folder = ibtest::TempPath("partial-names");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string script = folder + "/put-back.sql";
  std::vector<std::string> args = {"-database", db, "-ce", "-silent", "-recreate", script};
  args.insert(args.end(), kEverything.begin(), kEverything.end());
  std::multiset<std::string> created = CreatedWhileRunning(folder, args);
  // Made once, and put in place again by each whole version.
  ASSERT_GE(created.count("put-back.sql"), 1u);
  created.erase("put-back.sql");
  EXPECT_FALSE(created.empty());
  for (const std::string& name : created) {
    const std::string mark = "put-back.sql.partial-";
    EXPECT_EQ(name.compare(0, mark.size(), mark), 0) << name;
    EXPECT_NE(name.size(), mark.size()) << name;
    EXPECT_EQ(name.find_first_not_of("0123456789", mark.size()), std::string::npos) << name;
  }
  EXPECT_EQ(FilesStartingWith(folder, ""), (std::vector<std::string>{".", "..", "put-back.sql"}));
}

// With -ce each commit adds what it drops to the file in place: of a few
// hundred commits only a few write the file whole (each one giving it
// room for as much again as it holds), the last one among them. The file
// then replays as any other.
TEST(Recreate, ACommitRetainingAddsToTheFileWithoutWritingItWhole) {
  constexpr int kViewCount = 300;
  std::string sql = "create table t (id integer, label varchar(20));\n"
                    "insert into t values (1, 'one');\n";
  for (int i = 0; i < kViewCount; ++i) {
    const std::string v = "v" + std::to_string(i);
    sql += "create view " + v + " as select id, label from t where id > " + std::to_string(i) +
           ";\ncomment on view " + v + " is 'view " + v + "';\n";
  }
  const std::string db = ibtest::DatabaseFromSql(sql);
  const Statements before = Extract(db);
  const std::string folder = ibtest::TempPath("grown-in-place");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::string script = folder + "/put-back.sql";
  const std::multiset<std::string> created = CreatedWhileRunning(
      folder, {"-database", db, "-ce", "-silent", "-recreate", script, "-v", "*"});
  std::size_t whole = 0;
  for (const std::string& name : created) {
    whole += name.compare(0, 21, "put-back.sql.partial-") == 0;
  }
  EXPECT_GE(whole, 1u);
  EXPECT_LE(whole, 10u);
  EXPECT_TRUE(Catalog(db, kViews).empty());
  Replay(script, db);
  EXPECT_TRUE(ibtest::SameMetadata(before, Extract(db)));
}

// mdprune killed in the middle of a run with -ce: the file holds, whole,
// every drop that was committed; replayed, it restores the metadata.
TEST(Recreate, AKilledRunLeavesAWholeScriptOfWhatWasCommitted) {
  std::string sql = "create table t (id integer);\nset term ^;\n";
  for (int i = 0; i < 300; ++i) {
    const std::string g = "g" + std::to_string(i);
    sql += "create view " + g + "a as select id from t^\n";
    sql += "create procedure " + g + "p returns (n integer) as begin select count(*) from " +
           g + "a into :n; suspend; end^\n";
    sql += "comment on view " + g + "a is 'view " + g + "'^\n";
  }
  sql += "set term ;^\n";
  ibtest::TestServer& server = ibtest::TestServer::Instance();
  const std::string path = server.NewDatabaseFromSql(sql);
  const Statements before = Extract(path);
  const std::string script = path + ".sql";
  ibtest::ProgramResult run = ibtest::RunKillingAfterLines(
      MDPRUNE_BINARY,
      {"-database", server.Dsn(path), "-user", server.User(), "-password",
       server.Password(), "-ce", "-recreate", script, "-v", "*"},
      200);
  EXPECT_EQ(run.exit_code, 137) << run.out;
  server.Stop();
  ASSERT_TRUE(Exists(script));
  const std::string text = ReadFile(script);
  const std::string end = "COMMIT WORK;\n";
  ASSERT_GE(text.size(), end.size());
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
  EXPECT_LT(Catalog(path, kViews).size(), 300u);
  // The file may hold the object whose commit the kill prevented: that one
  // exists already, and the script leaves it alone.
  ibtest::ProgramResult replay =
      ibtest::RunProgram(MDPRUNE_ISQL, {"-q", "-bail", "-ch", "UTF8", "-i", script, path},
                         ibtest::ServerEngineEnvironment());
  EXPECT_EQ(replay.exit_code, 0) << replay.out << replay.err;
  EXPECT_EQ(replay.err, "");
  EXPECT_TRUE(ibtest::SameMetadata(before, Extract(path)));
}

}  // namespace
}  // namespace mdprune
