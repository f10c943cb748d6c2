// The trial of the re-create script before the commit: a definition the
// server no longer accepts is named by the real run and the dry run alike,
// before anything is committed, and marked in the script; definitions the
// server accepts are tried without a word and nothing of the trial stays.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_facts.h"
#include "fixture_database.h"
#include "metadata_extract.h"
#include "recreate/script_checks.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

// P2 reads an output of P1 that P1 has lost since (Firebird lets P1 be
// altered so): its stored source no longer compiles.
const char kStale[] =
    "set term ^ ;\n"
    "create procedure p1 returns (a integer, b integer) as begin a = 1; b = 2; suspend; end^\n"
    "create procedure p2 returns (x integer) as begin select b from p1 into :x; suspend; end^\n"
    "create procedure p3 returns (y integer) as begin select a from p1 into :y; suspend; end^\n"
    "commit^\n"
    "alter procedure p1 returns (a integer) as begin a = 1; suspend; end^\n"
    "set term ; ^\n";

// On every engine: a DDL trigger refuses the creation of procedures, which
// the replay of the script would meet as well.
const char kGuarded[] =
    "create exception no_new 'no new procedures';\n"
    "set term ^ ;\n"
    "create procedure p1 returns (a integer) as begin a = 1; suspend; end^\n"
    "create procedure p2 returns (x integer) as begin select a from p1 into :x; suspend; end^\n"
    "create procedure p3 returns (y integer) as begin select a from p1 into :y; suspend; end^\n"
    "create trigger no_create before create procedure as begin "
    "if (rdb$get_context('DDL_TRIGGER', 'OBJECT_NAME') = 'P2') then exception no_new; end^\n"
    "set term ; ^\n";

const char kRefusedLine[] =
    "the re-create script cannot put back P2 (p), the server refuses its definition: ";
const char kMark[] = "/* The server refused this definition when mdprune tried it";

TEST(ScriptTrial, ADefinitionTheServerRefusesIsNamedBeforeTheCommit) {
  struct Case {
    const char* schema;
    std::vector<std::string> args;
    bool refused;
  };
  std::vector<Case> cases = {
      {kGuarded, {"-p", "p1"}, true},
      {kGuarded, {"-dryrun", "-p", "p1"}, true},
      {kGuarded, {"-p", "p3"}, false},
  };
  // Firebird 4 and 5 record a procedure's outputs as what others depend
  // on: an output that another reads cannot be dropped, so no stored
  // source goes stale that way there.
  if (ibtest::EngineMajorVersion() < 4) {
    cases.push_back({kStale, {"-p", "p1"}, true});
    cases.push_back({kStale, {"-dryrun", "-p", "p1"}, true});
    cases.push_back({kStale, {"-p", "p3"}, false});
    cases.push_back({kStale, {"-dryrun", "-p", "p3"}, false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.schema == kStale ? "stale " : "guarded ") +
                 ::testing::PrintToString(c.args));
    const std::string db = ibtest::DatabaseFromSql(c.schema);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"-recreate", db + ".sql"});
    const Outcome run = RunOn(db, args);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_EQ(run.out.find(kRefusedLine) != std::string::npos, c.refused) << run.out;
    const std::string script = ReadFile(db + ".sql");
    EXPECT_EQ(script.find(kMark) != std::string::npos, c.refused) << script;
    // The refusal is named before the commit: its line comes before the
    // run's end, and the trial left nothing behind (P1 is dropped and
    // not back, or the dry run changed nothing).
    const bool dry = c.args.front() == "-dryrun";
    std::vector<std::string> left = Catalog(db, kProcedures);
    if (dry) {
      EXPECT_EQ(left, (std::vector<std::string>{"P1", "P2", "P3"}));
    } else if (c.args.back() == "p1") {
      EXPECT_EQ(left, std::vector<std::string>{});
    } else {
      EXPECT_EQ(left, (std::vector<std::string>{"P1", "P2"}));
    }
  }
}

}  // namespace
}  // namespace mdprune
