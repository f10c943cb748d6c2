// mdprune under faults and bad input: a clear message, the exit code, and a
// catalog that holds exactly what it should afterwards.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fixture_database.h"
#include "run_program.h"
#include "server_messages.h"
#include "test_server.h"
#include "unopenable_databases.h"
#include "dry_run/other_attachment.h"
#include "objects/names.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

using Names = std::vector<std::string>;

const Names kAllViews = {"LONELY", "V1", "V2", "V3"};

const char kHoldersHeading[] = "the other attachments, one of which may hold it:";

// The line after the holder's, for the transaction `number`.
std::string Holds(const std::string& number) {
  return "  holds transaction " + number + ", which the server names";
}

TEST(Faults, DatabaseThatCannotBeOpenedEndsTheRunBeforeAnyDrop) {
  for (const ibtest::UnopenableDatabase& c : ibtest::UnopenableDatabases()) {
    Outcome run = RunOn(c.name, {"-user", "sysdba", "-password", "x", "-v", "v1"});
    EXPECT_EQ(run.exit_code, 2) << c.name;
    EXPECT_EQ(run.out, Lines({c.message})) << c.name;
  }
}

// The file name reaches the engine as given, taken as UTF-8 whatever the
// locale: under the C locale too, where the client library would otherwise
// refuse its bytes outside ASCII.
TEST(Faults, PathsWithBlanksAndNonAsciiBytesArePassedUnchanged) {
  for (const char* locale : {"LC_ALL=C", "LC_ALL=C.UTF-8", "LC_ALL=POSIX"}) {
    SCOPED_TRACE(locale);
    std::string db = ibtest::FixtureCopy("mdprune.sql");
    std::string odd = ibtest::TempPath(std::string("with blank \xc3\xa4 \xd0\xb6 ") +
                                       (locale + 7) + ".fdb");
    ASSERT_EQ(std::rename(db.c_str(), odd.c_str()), 0);
    ibtest::ProgramResult run =
        ibtest::RunProgram(MDPRUNE_BINARY, {"-database", odd, "-v", "lonely"}, {locale});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, Lines({"dropping metadata: ", "LONELY (v)"}));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Catalog(odd, kViews), (Names{"V1", "V2", "V3"}));
  }
}

// A user the server knows but who owns nothing: every drop is refused and
// reported (the view is kept by its refused procedure, without a drop of
// its own), the run goes on and nothing is dropped.
TEST(Faults, UserWithoutRightsGetsEachDropRefused) {
  ibtest::TestServer& server = ibtest::TestServer::Instance();
  std::string db = server.Dsn(server.NewDatabase("mdprune.sql"));
  ibtest::Isql(db, "create or alter user clerk password 'clerk-pw'; commit;", 1,
               server.User(), server.Password());
  Outcome run = RunOn(db, {"-user", "clerk", "-password", "clerk-pw", "-v", "v2", "-x", "e2"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out,
            Lines({"dropping metadata: ", "V2 (v)", "   P_V2 (p)",
                   "unsuccessful metadata update\r\nDROP PROCEDURE P_V2 failed\r\n"
                   "no permission for DROP access to PROCEDURE P_V2" +
                       ibtest::EffectiveUserLine("CLERK"),
                   "V2 (v) not dropped: P_V2 (p) depends on it", "E2 (x)",
                   "unsuccessful metadata update\r\nDROP EXCEPTION E2 failed\r\n"
                   "no permission for DROP access to EXCEPTION E2" +
                       ibtest::EffectiveUserLine("CLERK")}));
  EXPECT_EQ(Catalog(db, kViews, 0, server.User(), server.Password()), kAllViews);
  EXPECT_EQ(Catalog(db, kExceptions, 0, server.User(), server.Password()),
            (Names{"E1", "E2", "LONELY"}));
}

// Root may write any file: the tool runs as another user who may only read
// this one.
TEST(Faults, DatabaseFileReadOnlyForTheProcessIsReported) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as another user";
  char folder[] = "/tmp/mdprune-ro-XXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  ::chmod(folder, 0755);
  std::string db = std::string(folder) + "/readonly.fdb";
  std::string copy = ibtest::FixtureCopy("mdprune.sql");
  ASSERT_EQ(std::rename(copy.c_str(), db.c_str()), 0);
  ::chmod(db.c_str(), 0644);
  // The embedded engine's lock folder belongs to the group firebird.
  ibtest::ProgramResult run = ibtest::RunProgram(
      "setpriv", {"--reuid=nobody", "--regid=firebird", "--clear-groups", MDPRUNE_BINARY,
                  "-database", db, "-v", "v1"});
  EXPECT_EQ(run.exit_code, 2);
  EXPECT_EQ(run.out, Lines({"no permission for read-write access to database " + db}));
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(Catalog(db, kViews), kAllViews);
  std::remove(db.c_str());
  ::rmdir(folder);
}

TEST(BadInput, NamesThatCouldChangeAStatementDropNothing) {
  // Each name as typed, and as its line shows it: normalised, a control
  // character as an escape.
  struct Name {
    std::string typed;
    std::string shown;
  };
  const std::vector<Name> names = {
      {"V1\"", "V1\""}, {"V1'", "V1'"}, {"V1;", "V1;"}, {"V1,V2", "V1,V2"}, {"V 1", "V 1"},
      {std::string("V\x01" "1"), "V\\x011"}, {"V\xc4" "1", NormaliseName("V\xc4" "1")},
      {"V1*", "V1*"}, {"*V1", "*V1"}, {"v1; drop view v2", "V1; DROP VIEW V2"},
      {"V1 --", "V1 --"}, {"V1/*", "V1/*"}, {"\xff", NormaliseName("\xff")}};
  for (const Name& n : names) {
    const std::string& name = n.typed;
    const std::string& shown = n.shown;
    std::string db = ibtest::FixtureCopy("mdprune.sql");
    Outcome run = RunOn(db, {"-silent", "-v", name, "-p", name, "-x", name});
    SCOPED_TRACE(::testing::PrintToString(name));
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out,
              Lines({"cannot drop view \"" + shown + "\": the name is not a plain identifier",
                     "cannot drop procedure \"" + shown +
                         "\": the name is not a plain identifier",
                     "cannot drop exception \"" + shown +
                         "\": the name is not a plain identifier"}));
    EXPECT_EQ(Catalog(db, kViews), kAllViews);
    EXPECT_EQ(Catalog(db, kProcedures), (Names{"PING", "PONG", "P_RAISE", "P_V2"}));
    EXPECT_EQ(Catalog(db, kExceptions), (Names{"E1", "E2", "LONELY"}));
  }
}

TEST(BadInput, OptionWordsWithBlanksAreNamesOrIgnored) {
  std::string db = ibtest::FixtureCopy("mdprune.sql");
  // "-v " is no option word: before any list it is ignored; inside one it
  // is a name, which normalises to "-V" and is refused.
  Outcome run = RunOn(db, {"-v ", "lonely", "-x", "e2", "-v ", "-Silent "});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Lines({"dropping metadata: ", "E2 (x)", "-V (x)",
                            "cannot drop exception \"-V\": the name is not a plain identifier",
                            "-SILENT (x)",
                            "cannot drop exception \"-SILENT\": the name is not a plain "
                            "identifier"}));
  EXPECT_EQ(Catalog(db, kViews), kAllViews);
}

// Without a limit on lock waits the run would wait for the other
// attachment for ever; with it, the server's refusal ends the run.
TEST(Faults, ObjectInUseByAnotherAttachmentIsRefusedAfterTheLockTimeout) {
  const std::string in_use =
      "lock time-out on wait transaction\r\nunsuccessful metadata update\r\n"
      "object VIEW \"V2\" is in use";
  for (bool commit_each : {false, true}) {
    SCOPED_TRACE(commit_each ? "-ce" : "without -ce");
    ibtest::TestServer& server = ibtest::TestServer::Instance();
    std::string db = server.Dsn(server.NewDatabase("mdprune.sql"));
    std::ostringstream out;
    int exit_code;
    std::string holder;
    long long pid = 0;
    {
      OtherAttachment user(db, server.User(), server.Password(), "select n from p_v2");
      holder = user.HolderLine(&pid);
      std::vector<std::string> args = {"-database", db, "-user", server.User(),
                                       "-password", server.Password(), "-x", "e2", "-v", "v1"};
      if (commit_each) args.push_back("-ce");
      RunSettings settings = ReadCommandLine(args);
      settings.lock_timeout_seconds = 1;
      exit_code = mdprune::Run(settings, out);
    }
    EXPECT_EQ(exit_code, 2);
    // The other attachment is this process, through the server.
    EXPECT_EQ(pid, static_cast<long long>(getpid()));
    if (commit_each) {
      EXPECT_EQ(out.str(), Lines({"dropping metadata: ", "E2 (x)", "V1 (v)", "   V2 (v)",
                                  "      P_V2 (p)", in_use, kHoldersHeading, holder}));
    } else {
      EXPECT_EQ(out.str(), Lines({"dropping metadata: ", "E2 (x)", "V1 (v)", "   V2 (v)",
                                  "      P_V2 (p)", "   V3 (v)", in_use, kHoldersHeading,
                                  holder}));
    }
    EXPECT_EQ(Catalog(db, kViews, 0, server.User(), server.Password()), kAllViews);
    // What -ce committed before the refusal stays committed: the server let
    // the procedure go although the other attachment runs it.
    const Names procedures = commit_each ? Names{"PING", "PONG", "P_RAISE"}
                                         : Names{"PING", "PONG", "P_RAISE", "P_V2"};
    EXPECT_EQ(Catalog(db, kProcedures, 0, server.User(), server.Password()), procedures);
    const Names left = commit_each ? Names{"E1", "LONELY"} : Names{"E1", "E2", "LONELY"};
    EXPECT_EQ(Catalog(db, kExceptions, 0, server.User(), server.Password()), left);
  }
}

// -wait bounds the wait for an object that another attachment uses, as the
// drops meet it: 0 is refused at once by the no-wait transaction, 3 waits
// two to three seconds (the server counts the wait in whole seconds, and
// may end it up to one early), both well before the default of ten. The
// bounds are generous: they tell the three apart, nothing more.
TEST(Faults, WaitBoundsTheWaitForAnObjectInUse) {
  struct Case {
    std::string wait;
    std::string first_line;
    double at_least;
    double at_most;
  };
  const std::vector<Case> cases = {
      {"0", "lock conflict on no wait transaction", 0, 1.5},
      {"3", "lock time-out on wait transaction", 1.5, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("-wait " + c.wait);
    ibtest::TestServer& server = ibtest::TestServer::Instance();
    std::string db = server.Dsn(server.NewDatabase("mdprune.sql"));
    std::ostringstream out;
    int exit_code;
    double seconds;
    std::string holder;
    long long pid = 0;
    {
      OtherAttachment user(db, server.User(), server.Password(), "select n from p_v2");
      holder = user.HolderLine(&pid);
      RunSettings settings = ReadCommandLine({"-database", db, "-user", server.User(),
                                              "-password", server.Password(), "-v", "v2",
                                              "-wait", c.wait});
      const auto start = std::chrono::steady_clock::now();
      exit_code = mdprune::Run(settings, out);
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    EXPECT_EQ(exit_code, 2);
    EXPECT_EQ(out.str(), Lines({"dropping metadata: ", "V2 (v)", "   P_V2 (p)",
                                c.first_line + "\r\nunsuccessful metadata update\r\n"
                                               "object VIEW \"V2\" is in use",
                                kHoldersHeading, holder}));
    EXPECT_GE(seconds, c.at_least);
    EXPECT_LE(seconds, c.at_most);
    EXPECT_EQ(Catalog(db, kViews, 0, server.User(), server.Password()), kAllViews);
  }
}

// The attachments that may hold a lock are named as the monitoring tables
// show them to the run's user: SYSDBA sees the other attachment (this
// process, through the server) before a dry run asks the server; a user who
// may drop the objects but is not SYSDBA sees only his own attachments, and
// is told so after the refusal.
TEST(Faults, WhoMayHoldTheLockIsNamedAsTheUserSeesIt) {
  const std::string in_use =
      "lock conflict on no wait transaction\r\nunsuccessful metadata update\r\n"
      "object VIEW \"V2\" is in use";
  const Names tree = {"dropping metadata: ", "V2 (v)", "   P_V2 (p)"};
  ibtest::TestServer& server = ibtest::TestServer::Instance();
  std::string db = server.Dsn(server.NewDatabase("mdprune.sql"));
  ibtest::Isql(db,
               "create or alter user clerk password 'clerk-pw'; commit;\n"
               "grant drop any view to user clerk; grant drop any procedure to user clerk;\n"
               "commit;\n",
               1, server.User(), server.Password());
  struct Case {
    std::string user;
    std::string password;
    bool dry_run;
  };
  const std::vector<Case> cases = {{server.User(), server.Password(), true},
                                   {"clerk", "clerk-pw", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user + (c.dry_run ? " -dryrun" : ""));
    std::ostringstream out;
    int exit_code;
    std::string holder;
    long long pid = 0;
    {
      OtherAttachment user(db, server.User(), server.Password(), "select n from p_v2");
      holder = user.HolderLine(&pid);
      std::vector<std::string> args = {"-database", db, "-user", c.user, "-password",
                                       c.password, "-v", "v2", "-wait", "0"};
      if (c.dry_run) args.push_back("-dryrun");
      exit_code = mdprune::Run(ReadCommandLine(args), out);
    }
    EXPECT_EQ(exit_code, 2);
    EXPECT_EQ(pid, static_cast<long long>(getpid()));
    Names expected = tree;
    if (c.dry_run) {
      expected.insert(expected.end(),
                      {"other attachments, which may hold what the run drops:", holder, in_use,
                       "dry run: nothing was changed; the server would not commit these drops"});
    } else {
      expected.insert(expected.end(),
                      {in_use,
                       "no other attachment is visible to CLERK: a user who is not SYSDBA, the "
                       "database's owner or RDB$ADMIN sees only his own attachments"});
    }
    std::string text;
    for (const std::string& line : expected) text += line + "\r\n";
    EXPECT_EQ(out.str(), text);
    EXPECT_EQ(Catalog(db, kViews, 0, server.User(), server.Password()), kAllViews);
  }
}

// A drop refused for a lock that another transaction holds (it changed the
// view's catalog row and has not committed) is reported and the run goes
// on: the other attachments are named after the server's message, the one
// whose transaction the server names first, marked. Each refusal here names
// another transaction, so each list differs and is printed in full. Both
// are this process, through the server; with a wait the server waits for
// them first.
TEST(Faults, ADropRefusedForALockInARunThatGoesOnNamesTheHolders) {
  for (const std::string wait : {"0", "1"}) {
    SCOPED_TRACE("-wait " + wait);
    ibtest::TestServer& server = ibtest::TestServer::Instance();
    std::string db = server.Dsn(server.NewDatabase("mdprune.sql"));
    std::ostringstream out;
    int exit_code;
    std::string holders[2];
    std::string numbers[2];
    long long pids[2] = {0, 0};
    {
      OtherAttachment lonely(db, server.User(), server.Password(),
                             "comment on view lonely is 'held'");
      OtherAttachment v3(db, server.User(), server.Password(), "comment on view v3 is 'held'");
      holders[0] = lonely.HolderLine(&pids[0]);
      holders[1] = v3.HolderLine(&pids[1]);
      numbers[0] = lonely.TransactionNumber();
      numbers[1] = v3.TransactionNumber();
      exit_code = mdprune::Run(
          ReadCommandLine({"-database", db, "-user", server.User(), "-password",
                           server.Password(), "-v", "lonely", "v3", "-x", "e2", "-wait", wait}),
          out);
    }
    EXPECT_EQ(exit_code, 0);
    for (long long pid : pids) EXPECT_EQ(pid, static_cast<long long>(getpid()));
    const auto refused = [](const std::string& view, const std::string& number) {
      return "unsuccessful metadata update\r\nDROP VIEW " + view +
             " failed\r\ndeadlock\r\nupdate conflicts with concurrent update\r\n"
             "concurrent transaction number is " + number;
    };
    EXPECT_EQ(out.str(),
              Lines({"dropping metadata: ", "LONELY (v)", refused("LONELY", numbers[0]),
                     kHoldersHeading, holders[0], Holds(numbers[0]), holders[1], "V3 (v)",
                     refused("V3", numbers[1]), kHoldersHeading, holders[1],
                     Holds(numbers[1]), holders[0], "E2 (x)"}));
    EXPECT_EQ(Catalog(db, kViews, 0, server.User(), server.Password()), kAllViews);
    EXPECT_EQ(Catalog(db, kExceptions, 0, server.User(), server.Password()),
              (Names{"E1", "LONELY"}));
  }
}

// The attachment whose transaction holds the lock (it changed both views'
// catalog rows and has not committed), which the server names, is named as
// the holder before the idle one, although the idle one attached first;
// the second refusal names the same transaction, and the same list is one
// line. Both are this process, through the server.
TEST(Faults, TheAttachmentWhoseTransactionTheServerNamesIsNamedFirst) {
  for (const std::string wait : {"0", "1"}) {
    SCOPED_TRACE("-wait " + wait);
    ibtest::TestServer& server = ibtest::TestServer::Instance();
    std::string db = server.Dsn(server.NewDatabase("mdprune.sql"));
    std::ostringstream out;
    int exit_code;
    std::string idle_line;
    std::string holder_line;
    std::string number;
    long long pids[2] = {0, 0};
    {
      OtherAttachment idle(db, server.User(), server.Password(),
                           "select count(*) from rdb$database");
      OtherAttachment holder(db, server.User(), server.Password(),
                             "execute block as begin\n"
                             "  execute statement 'comment on view lonely is ''held''';\n"
                             "  execute statement 'comment on view v3 is ''held''';\n"
                             "end");
      idle_line = idle.HolderLine(&pids[0]);
      holder_line = holder.HolderLine(&pids[1]);
      number = holder.TransactionNumber();
      exit_code = mdprune::Run(
          ReadCommandLine({"-database", db, "-user", server.User(), "-password",
                           server.Password(), "-v", "lonely", "v3", "-x", "e2", "-wait", wait}),
          out);
    }
    EXPECT_EQ(exit_code, 0);
    for (long long pid : pids) EXPECT_EQ(pid, static_cast<long long>(getpid()));
    const auto refused = [&number](const std::string& view) {
      return "unsuccessful metadata update\r\nDROP VIEW " + view +
             " failed\r\ndeadlock\r\nupdate conflicts with concurrent update\r\n"
             "concurrent transaction number is " + number;
    };
    EXPECT_EQ(out.str(),
              Lines({"dropping metadata: ", "LONELY (v)", refused("LONELY"), kHoldersHeading,
                     holder_line, Holds(number), idle_line, "V3 (v)", refused("V3"),
                     "the other attachments, one of which may hold it, are those listed above",
                     "E2 (x)"}));
    EXPECT_EQ(Catalog(db, kViews, 0, server.User(), server.Password()), kAllViews);
    EXPECT_EQ(Catalog(db, kExceptions, 0, server.User(), server.Password()),
              (Names{"E1", "LONELY"}));
  }
}

// A commit refused once, for a reason that is gone a moment later (here an
// ON TRANSACTION COMMIT trigger that refuses every other commit of the
// view's drop, firing for a user who is not the database's owner), is not
// tried again: the
// transaction is rolled back, the run says the commit failed, and nothing
// is dropped.
TEST(Faults, ARefusedCommitIsRolledBackAndNeverTriedAgain) {
  for (bool commit_each : {false, true}) {
    SCOPED_TRACE(commit_each ? "-ce" : "without -ce");
    ibtest::TestServer& server = ibtest::TestServer::Instance();
    std::string db = server.Dsn(server.NewDatabase("mdprune.sql"));
    ibtest::Isql(db,
                 "create or alter user clerk password 'clerk-pw'; commit;\n"
                 "grant create view to user clerk; commit;\n",
                 1, server.User(), server.Password());
    ibtest::Isql(db, "create view clerk_v as select 1 as one from rdb$database; commit;", 1,
                 "clerk", "clerk-pw");
    ibtest::Isql(db,
                 "create sequence commits; create exception refused 'commit refused';\n"
                 "set term ^;\n"
                 "create trigger every_other_commit on transaction commit as begin\n"
                 "  if (current_user = 'CLERK' and not exists(select * from rdb$relations\n"
                 "      where rdb$relation_name = 'CLERK_V')) then\n"
                 "    if (mod(gen_id(commits, 1), 2) = 1) then exception refused;\n"
                 "end^\n"
                 "set term ;^\ncommit;\n",
                 1, server.User(), server.Password());
    const std::string before = Catalog(db, "select gen_id(commits, 0) from rdb$database", 0,
                                       server.User(), server.Password())[0];
    std::vector<std::string> args = {"-user", "clerk", "-password", "clerk-pw", "-v",
                                     "clerk_v"};
    if (commit_each) args.push_back("-ce");
    Outcome run = RunOn(db, args);
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, Lines({"dropping metadata: ", "CLERK_V (v)",
                              "exception 4\r\nREFUSED\r\ncommit refused\r\n"
                              "At trigger 'EVERY_OTHER_COMMIT' line: 4, col: 46",
                              "the commit failed in the database trigger EVERY_OTHER_COMMIT "
                              "(on transaction commit); with -nodbtriggers the database "
                              "triggers do not fire"}));
    EXPECT_EQ(Catalog(db, kViews, 0, server.User(), server.Password()),
              (Names{"CLERK_V", "LONELY", "V1", "V2", "V3"}));
    // One commit was tried, and refused.
    EXPECT_EQ(std::stoll(Catalog(db, "select gen_id(commits, 0) from rdb$database", 0,
                                 server.User(), server.Password())[0]),
              std::stoll(before) + 1);
  }
}

// Uncommitted rows of another transaction in the constraint's table do not
// stop the drop on this server, and stay the other transaction's business.
TEST(Faults, OpenTransactionOfAnotherAttachmentOnTheSameTable) {
  ibtest::TestServer& server = ibtest::TestServer::Instance();
  std::string db = server.Dsn(server.NewDatabase("mdprune_constraints.sql"));
  std::ostringstream out;
  int exit_code;
  {
    OtherAttachment writer(db, server.User(), server.Password(),
                           "insert into fk_a values (7, 1)");
    RunSettings settings = ReadCommandLine({"-database", db, "-user", server.User(),
                                            "-password", server.Password(), "-c",
                                            "fk_a_ref"});
    settings.lock_timeout_seconds = 1;
    exit_code = mdprune::Run(settings, out);
  }
  EXPECT_EQ(exit_code, 0);
  EXPECT_EQ(out.str(), Lines({"dropping metadata: ", "FK_A_REF (c)"}));
  EXPECT_EQ(Catalog(db, kConstraints, 0, server.User(), server.Password()),
            (Names{"CHK_IX", "CHK_IX_NOTE", "CHK_POS", "FK_B_REF", "FK_C_CODE", "PK_T",
                   "UQ_CODE"}));
  // The writer's row was committed when it was released.
  EXPECT_EQ(Catalog(db, "select count(*) from fk_a", 0, server.User(), server.Password()),
            Names{"2"});
}

}  // namespace
}  // namespace mdprune

