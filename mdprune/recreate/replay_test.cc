// The -recreate script replays, with isql -bail -ch UTF8, onto the database
// as a kill left it, whatever the moment of the kill: it re-creates what
// was committed as dropped, leaves alone what is still there, and adds
// nothing twice (the constraints the server named, written without a name,
// included). Afterwards the metadata extract and the rows are the ones from
// before the run.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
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

// Every kind the script re-creates, with what a replay could add twice:
// constraints the server names (a primary key, a foreign key, checks),
// and a pair of procedures that call each other (created empty, given
// their bodies later).
const char kSchema[] =
    "create table parent (id integer not null primary key, code varchar(10));\n"
    "create table child (id integer not null, parent_id integer, amount integer,\n"
    "  constraint child_pk primary key (id),\n"
    "  foreign key (parent_id) references parent (id) on delete cascade,\n"
    "  check (amount >= 0), check (amount < 1000),\n"
    "  constraint child_named_check check (id > 0));\n"
    "alter table child add unique (amount, id);\n"
    "create index child_amount on child (amount);\n"
    "create descending index child_expr on child computed by (amount * 2);\n"
    "insert into parent values (1, 'one');\n"
    "insert into parent values (2, 'two');\n"
    "insert into child values (10, 1, 5);\n"
    "insert into child values (11, 2, 7);\n"
    "create exception too_big 'it''s too big';\n"
    "create view parent_sums (id, total) as\n"
    "  select p.id, sum(c.amount) from parent p join child c on c.parent_id = p.id group by p.id;\n"
    "create view big_sums as select id, total from parent_sums where total > 1;\n"
    "set term ^;\n"
    "create trigger child_bi for child active before insert position 1 as\n"
    "begin\n"
    "  /* a comment */ if (new.amount > 999) then exception too_big;\n"
    "end^\n"
    "create trigger big_sums_bu for big_sums active before update as\n"
    "begin\n"
    "  if (new.total < 0) then exception too_big; -- never\n"
    "end^\n"
    "create procedure sum_of (id integer) returns (total integer) as\n"
    "begin\n"
    "  select total from big_sums where id = :id into :total;\n"
    "  suspend;\n"
    "end^\n"
    "create procedure pong (depth integer) returns (r integer) as begin suspend; end^\n"
    "create procedure ping (depth integer) returns (r integer) as\n"
    "begin\n"
    "  if (depth > 0) then select r from pong(:depth - 1) into :r;\n"
    "  r = depth;\n"
    "  suspend;\n"
    "end^\n"
    "alter procedure pong (depth integer) returns (r integer) as\n"
    "begin\n"
    "  if (depth > 0) then select r from ping(:depth - 1) into :r;\n"
    "  r = (select count(*) from parent_sums);\n"
    "  suspend;\n"
    "end^\n"
    "set term ;^\n"
    "grant select on big_sums to procedure sum_of;\n"
    "grant execute on procedure sum_of to public;\n"
    "comment on view parent_sums is 'sums */ by parent';\n"
    "comment on procedure ping is 'calls pong';\n";

const std::vector<std::string> kWipe = {"-v", "*", "-p", "*", "-t", "*", "-i", "*",
                                        "-c", "*", "-x", "*"};

bool Exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

struct Server {
  ibtest::TestServer& server = ibtest::TestServer::Instance();
  ibtest::ExtractOptions login{server.User(), server.Password(), "UTF8"};
};

// Replays `script` on `dsn` as a DBA would after a kill: a failure of the
// test when isql stops or writes to standard error.
void ReplayOnServer(const Server& s, const std::string& script, const std::string& dsn) {
  ibtest::ProgramResult run = ibtest::RunProgram(
      MDPRUNE_ISQL, {"-q", "-bail", "-ch", "UTF8", "-user", s.server.User(), "-password",
                     s.server.Password(), "-i", script, dsn});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
}

// The moment of a kill, by the lines the run had printed and the signal.
struct Kill {
  int lines;
  int signal;
};

// mdprune killed at each moment given: afterwards the script, if the run
// wrote one, replays onto the database as it is and gives back what was
// there; without a script nothing may be gone.
void KillAndReplay(const std::vector<std::string>& options, const std::vector<Kill>& kills) {
  Server s;
  for (const Kill& kill : kills) {
    SCOPED_TRACE(::testing::PrintToString(options) + ", signal " +
                 std::to_string(kill.signal) + " after " + std::to_string(kill.lines) +
                 " lines");
    const std::string path = s.server.NewDatabaseFromSql(kSchema, 3);
    const std::string dsn = s.server.Dsn(path);
    const std::vector<std::string> before = ibtest::ExtractMetadata(dsn, s.login);
    const std::map<std::string, std::string> rows = ibtest::RowSnapshot(dsn, s.login);
    const std::string script = path + ".recreate.sql";
    std::vector<std::string> args = {"-database", dsn, "-user", s.server.User(), "-password",
                                     s.server.Password(), "-recreate", script};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), kWipe.begin(), kWipe.end());
    ibtest::ProgramResult run =
        ibtest::RunKillingAfterLines(MDPRUNE_BINARY, args, kill.lines, 0, kill.signal);
    if (Exists(script)) ReplayOnServer(s, script, dsn);
    EXPECT_TRUE(ibtest::SameMetadata(before, ibtest::ExtractMetadata(dsn, s.login)))
        << run.out;
    EXPECT_EQ(ibtest::RowSnapshot(dsn, s.login), rows);
  }
}

// The number of lines a whole run prints: the heading and the tree.
int RunLines(const std::vector<std::string>& options) {
  Server s;
  const std::string path = s.server.NewDatabaseFromSql(kSchema, 3);
  std::vector<std::string> args = {"-database", s.server.Dsn(path), "-user",
                                   s.server.User(), "-password", s.server.Password()};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), kWipe.begin(), kWipe.end());
  ibtest::ProgramResult run = ibtest::RunProgram(MDPRUNE_BINARY, args);
  EXPECT_EQ(run.exit_code, 0) << run.out;
  int lines = 0;
  for (char c : run.out) lines += c == '\n';
  return lines;
}

// With -ce every object is committed apart: a kill after each line of the
// tree, by SIGKILL and by SIGTERM in turn.
TEST(Replay, AKilledRunWithCommitEachReplaysOntoWhatItLeft) {
  const int lines = RunLines({"-ce"});
  ASSERT_GT(lines, 20);
  std::vector<Kill> kills;
  for (int i = 1; i <= lines; ++i) kills.push_back({i, i % 2 == 0 ? 15 : 9});
  KillAndReplay({"-ce"}, kills);
}

// Without -ce one commit makes everything permanent; a kill about its
// time finds the script written and the commit done or not.
TEST(Replay, AKilledRunReplaysOntoWhatItLeft) {
  const int lines = RunLines({});
  std::vector<Kill> kills;
  for (int i = lines - 2; i <= lines; ++i) {
    kills.push_back({i, 9});
    kills.push_back({i, 15});
  }
  KillAndReplay({}, kills);
}

// The state a kill between the writing of the script and the commit
// leaves, made without a kill: a dry run writes the script and changes
// nothing. Replayed onto the untouched database, and again onto the
// database it gave back, the script changes nothing.
TEST(Replay, TheScriptReplaysOntoADatabaseThatHoldsEverything) {
  for (const char* commit_each : {"", "-ce"}) {
    SCOPED_TRACE(commit_each);
    const std::string db = ibtest::DatabaseFromSql(kSchema, 3);
    const ibtest::ExtractOptions utf8{"", "", "UTF8"};
    const std::vector<std::string> before = ibtest::ExtractMetadata(db, utf8);
    const std::map<std::string, std::string> rows = ibtest::RowSnapshot(db, utf8);
    const std::string script = db + ".recreate.sql";
    std::vector<std::string> args = {"-dryrun", "-recreate", script};
    if (*commit_each != '\0') args.push_back(commit_each);
    args.insert(args.end(), kWipe.begin(), kWipe.end());
    Outcome run = RunOn(db, args);
    ASSERT_EQ(run.exit_code, 0) << run.out;
    for (int replay = 0; replay < 2; ++replay) {
      ibtest::ProgramResult isql = ibtest::RunProgram(
          MDPRUNE_ISQL, {"-q", "-bail", "-ch", "UTF8", "-i", script, db});
      EXPECT_EQ(isql.exit_code, 0) << isql.out << isql.err;
      EXPECT_EQ(isql.err, "");
      EXPECT_TRUE(ibtest::SameMetadata(before, ibtest::ExtractMetadata(db, utf8)));
      EXPECT_EQ(ibtest::RowSnapshot(db, utf8), rows);
    }
  }
}

}  // namespace
}  // namespace mdprune
