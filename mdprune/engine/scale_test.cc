// Very deep and very wide dependency graphs, and very long command lines:
// the run ends, and every object is handled once.

#include <gtest/gtest.h>
#include <pthread.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TIBDatabase.h"
#include "TIBSQL.h"
#include "TIBTransaction.h"
#include "fixture_database.h"
#include "run_program.h"
#include "engine/drop_engine.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

using Names = std::vector<std::string>;

// How many times each line occurs in `text`.
std::map<std::string, int> LineCounts(const std::string& text) {
  std::map<std::string, int> counts;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) ++counts[line];
  return counts;
}

std::string CountOf(const std::string& db, const char* query) {
  Names count = Catalog(db, query);
  return count.empty() ? "" : count[0];
}

// Procedures P1 .. Pn, each P<i> selecting from P<i-1>.
std::string ChainSql(int n) {
  std::string sql = "set term ^;\ncreate procedure p1 returns (n integer) as "
                    "begin n = 1; suspend; end^\n";
  for (int i = 2; i <= n; ++i) {
    sql += "create procedure p" + std::to_string(i) +
           " returns (n integer) as begin select n from p" + std::to_string(i - 1) +
           " into :n; suspend; end^\n";
  }
  return sql + "set term ;^\n";
}

const char kViewCount[] =
    "select count(*) from rdb$relations where rdb$view_blr is not null";

TEST(Scale, ViewWithTwoThousandDependentsDropsEachOnce) {
  std::string sql = "create table t (id integer);\ncreate view hub as select id from t;\n";
  for (int i = 0; i < 2000; ++i) {
    sql += "create view spoke" + std::to_string(i) + " as select id from hub;\n";
  }
  std::string db = ibtest::DatabaseFromSql(sql + "commit;\n");
  Outcome run = RunOn(db, {"-v", "hub"});
  EXPECT_EQ(run.exit_code, 0);
  std::map<std::string, int> lines = LineCounts(run.out);
  EXPECT_EQ(lines.size(), 2002u);
  for (const auto& line : lines) EXPECT_EQ(line.second, 1) << line.first;
  EXPECT_EQ(lines.count("   SPOKE1999 (v)\r"), 1u);
  EXPECT_EQ(CountOf(db, kViewCount), "0");
}

// The server refuses to drop views nested that deep; every refusal is
// reported once, and keeps the views below it, each saying so: the whole
// chain stays, and the run ends normally.
TEST(Scale, ChainOfTwoThousandViewsEndsAndKeepsWhatTheServerRefused) {
  std::string sql = "create table t (id integer);\ncreate view c0 as select id from t;\n";
  for (int i = 1; i < 2000; ++i) {
    sql += "create view c" + std::to_string(i) + " as select id from c" +
           std::to_string(i - 1) + ";\n";
  }
  std::string db = ibtest::DatabaseFromSql(sql + "commit;\n");
  Outcome run = RunOn(db, {"-v", "c0"});
  EXPECT_EQ(run.exit_code, 0);
  std::map<std::string, int> lines = LineCounts(run.out);
  for (int i = 0; i < 2000; ++i) {
    const std::string name = "C" + std::to_string(i);
    EXPECT_EQ(lines[TreeIndent(i + 1) + name + " (v)\r"], 1) << name;
    // Refused, or kept by the view above it.
    EXPECT_EQ(lines["DROP VIEW " + name + " failed\r"] +
                  lines[name + " (v) not dropped: C" + std::to_string(i + 1) +
                        " (v) depends on it\r"],
              1)
        << name;
  }
  EXPECT_GT(lines["request depth exceeded. (Recursive definition?)\r"], 0);
  EXPECT_EQ(CountOf(db, kViewCount), "2000");
}

// Procedures can nest far deeper than views: a chain of 10,000, each
// selecting from the one before, drops whole with the shell's default
// stack of 8 MiB, embedded, where the engine's calls share the stack.
TEST(Scale, ChainOfTenThousandProceduresDropsWhole) {
  std::string db = ibtest::DatabaseFromSql(ChainSql(10000));
  ibtest::ProgramResult run = ibtest::RunProgram(
      "bash", {"-c", "ulimit -s 8192; exec \"$0\" \"$@\"", MDPRUNE_BINARY, "-database",
               db, "-silent", "-p", "p1"});
  EXPECT_EQ(run.exit_code, 0) << run.out.substr(0, 2000);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(CountOf(db, "select count(*) from rdb$procedures where rdb$system_flag = 0"),
            "0");
}

struct SmallStackDrop {
  std::string database;
  std::string error;
};

void* DropChainOnThisStack(void* argument) {
  SmallStackDrop& drop = *static_cast<SmallStackDrop*>(argument);
  try {
    ibx::TIBSQL main;
    ibx::TIBDatabase& database = main.CreateOwned<ibx::TIBDatabase>();
    main.SetDatabase(&database);
    database.DatabaseName = drop.database;
    ibx::TIBTransaction& transaction = main.CreateOwned<ibx::TIBTransaction>();
    main.SetTransaction(&transaction);
    transaction.SetDefaultDatabase(&database);
    database.Open();
    transaction.StartTransaction();
    RunSettings settings;
    settings.silent = true;
    const NameRules names(1, 31);
    DroppedObjects dropped;
    std::ostringstream out;
    Console console(out);
    DropEngine engine(main, settings, names, dropped, console);
    try {
      engine.DropRequested(names.FromCommandLine("p1"), kProcedure);
    } catch (const std::exception& e) {
      drop.error = e.what();
    }
    // As the run does after an error: what stands is committed.
    transaction.Commit();
  } catch (const std::exception& e) {
    drop.error += std::string(" / ") + e.what();
  }
  return nullptr;
}

// Where the stack cannot hold the graph (here the drop runs on a stack of
// 8 MiB, as if no larger one could be had), the run ends with a message,
// never a crash, and what the request had dropped is undone.
TEST(Scale, AGraphTooDeepForTheStackEndsWithAMessage) {
  SmallStackDrop drop{ibtest::DatabaseFromSql(ChainSql(10000)), ""};
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, std::size_t{8} << 20), 0);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attributes, DropChainOnThisStack, &drop), 0);
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
  const std::string message =
      "the dependency graph is too deep: no room is left on the stack after ";
  EXPECT_EQ(drop.error.substr(0, message.size()), message) << drop.error;
  EXPECT_EQ(CountOf(drop.database,
                    "select count(*) from rdb$procedures where rdb$system_flag = 0"),
            "10000");
}

TEST(Scale, FiveThousandNamesOnOneCommandLine) {
  std::string sql;
  for (int i = 0; i < 50; ++i) sql += "create exception x" + std::to_string(i) + " 'x';\n";
  std::string db = ibtest::DatabaseFromSql(sql + "commit;\n");
  std::vector<std::string> args = {"-x"};
  for (int i = 0; i < 5000; ++i) args.push_back("x" + std::to_string(i % 2500));
  Outcome run = RunOn(db, args);
  EXPECT_EQ(run.exit_code, 0);
  std::map<std::string, int> lines = LineCounts(run.out);
  // 2,500 distinct names, each handled once; the 2,450 that do not exist
  // are reported, once each.
  for (int i = 0; i < 2500; ++i) {
    const std::string name = "X" + std::to_string(i);
    EXPECT_EQ(lines[name + " (x)\r"], i < 50 ? 1 : 0) << i;
    EXPECT_EQ(lines["no exception " + name + "\r"], i < 50 ? 0 : 1) << i;
  }
  EXPECT_EQ(CountOf(db, "select count(*) from rdb$exceptions where rdb$system_flag = 0"), "0");
}

}  // namespace
}  // namespace mdprune
