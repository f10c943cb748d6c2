// For mdprune's tests: a whole run on given arguments, with its output, and
// the catalog queries that show what it left.

#ifndef MDPRUNE_RUN_TEST_RUN_H_
#define MDPRUNE_RUN_TEST_RUN_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fixture_database.h"
#include "command_line/command_line.h"
#include "run/run.h"

namespace mdprune {

struct Outcome {
  int exit_code;
  std::string out;
};

// Runs mdprune with `args` as its command line. No default password file.
inline Outcome RunMdprune(const std::vector<std::string>& args) {
  RunSettings settings = ReadCommandLine(args);
  settings.password_file = ibtest::TempPath("no-password-file");
  std::ostringstream out;
  int exit_code = Run(settings, out);
  return {exit_code, out.str()};
}

// Runs mdprune on `database` with the further arguments `args`.
inline Outcome RunOn(const std::string& database, std::vector<std::string> args) {
  args.insert(args.begin(), {"-database", database});
  return RunMdprune(args);
}

// Console lines as the tools print them.
inline std::string Lines(std::initializer_list<std::string> lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The user objects of the kind `query` lists (first column, trimmed).
inline std::vector<std::string> Catalog(const std::string& database,
                                        const std::string& query, int dialect = 0,
                                        const std::string& user = "",
                                        const std::string& password = "") {
  return ibtest::QueryColumn(database, query, dialect, user, password);
}

const char kViews[] =
    "select rdb$relation_name from rdb$relations where rdb$view_blr is not null "
    "and coalesce(rdb$system_flag, 0) = 0 order by 1";
// Procedures and functions of packages are the packages' (kPackages).
const char kProcedures[] =
    "select rdb$procedure_name from rdb$procedures "
    "where coalesce(rdb$system_flag, 0) = 0 and rdb$package_name is null order by 1";
const char kExceptions[] =
    "select rdb$exception_name from rdb$exceptions "
    "where coalesce(rdb$system_flag, 0) = 0 order by 1";
const char kTriggers[] =
    "select rdb$trigger_name from rdb$triggers "
    "where coalesce(rdb$system_flag, 0) = 0 and rdb$trigger_name not in "
    "(select rdb$trigger_name from rdb$check_constraints) order by 1";
const char kFunctions[] =
    "select rdb$function_name from rdb$functions "
    "where coalesce(rdb$system_flag, 0) = 0 and rdb$package_name is null order by 1";
const char kPackages[] =
    "select rdb$package_name from rdb$packages "
    "where coalesce(rdb$system_flag, 0) = 0 order by 1";
const char kConstraints[] =
    "select rdb$constraint_name from rdb$relation_constraints where "
    "rdb$constraint_type in ('CHECK', 'FOREIGN KEY', 'UNIQUE', 'PRIMARY KEY') and "
    "rdb$relation_name not starting with 'RDB$' and rdb$relation_name not starting "
    "with 'MON$' and rdb$relation_name not starting with 'SEC$' order by 1";
const char kIndices[] =
    "select rdb$index_name from rdb$indices where coalesce(rdb$system_flag, 0) = 0 "
    "and rdb$index_name not starting with 'RDB$' order by 1";

// `all` without the names of `gone`.
inline std::vector<std::string> Without(std::vector<std::string> all,
                                        const std::vector<std::string>& gone) {
  for (const std::string& name : gone) {
    all.erase(std::remove(all.begin(), all.end(), name), all.end());
  }
  return all;
}

// One run of a table of cases: its arguments, the tree lines it prints after
// "dropping metadata: ", and catalog queries with what they must give
// afterwards. The run must end with exit code 0.
struct TreeCase {
  std::vector<std::string> args;
  std::vector<std::string> tree;
  std::vector<std::pair<std::string, std::vector<std::string>>> left;
};

// Runs each case on a fresh copy of `fixture` (of `dialect`) and checks it.
inline void CheckTreeCases(const std::string& fixture, int dialect,
                           const std::vector<TreeCase>& cases) {
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::string db = ibtest::FixtureCopy(fixture, dialect);
    Outcome run = RunOn(db, c.args);
    std::string tree = Lines({"dropping metadata: "});
    for (const std::string& line : c.tree) tree += line + "\r\n";
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, tree);
    for (const auto& left : c.left) {
      EXPECT_EQ(Catalog(db, left.first), left.second) << left.first;
    }
  }
}

}  // namespace mdprune

#endif  // MDPRUNE_RUN_TEST_RUN_H_
