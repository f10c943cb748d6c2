// Runs against the test server, which checks user names and passwords.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_database.h"
#include "test_server.h"
#include "test_support.h"

namespace selstat {
namespace {

using support::Lines;
using support::RunResult;
using support::RunTool;
using support::Statistics;
using support::UpdatingIndex;

const char kLoginRefused[] =
    "Your user name and password are not defined. Ask your database "
    "administrator to set up a Firebird login";

TEST(Login, RefusedLoginEndsTheRunAfterTheConnectingLine) {
  ibtest::TestServer& server = ibtest::TestServer::Instance();
  std::string dsn = server.Dsn(server.NewDatabase("selstat.sql"));
  RunResult result =
      RunTool({"-user", server.User(), "-password", server.Password() + "x", dsn});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out, Lines({"selstat: connecting database " + dsn, kLoginRefused}));
  EXPECT_EQ(Statistics(dsn, "COLOURS_SHADE", server.User(), server.Password()), 0.0);
}

TEST(Login, UserAndPasswordBeforeOrAfterTheDatabaseName) {
  ibtest::TestServer& server = ibtest::TestServer::Instance();
  const std::string user = server.User();
  const std::string password = server.Password();
  for (int order = 0; order < 3; ++order) {
    SCOPED_TRACE(order);
    std::string dsn = server.Dsn(server.NewDatabase("selstat.sql"));
    std::vector<std::string> arguments;
    switch (order) {
      case 0: arguments = {"-user", user, "-password", password, dsn}; break;
      case 1: arguments = {dsn, "-password", password, "-user", user}; break;
      case 2: arguments = {"-PASSWORD", password, dsn, "-User", "sysdba"}; break;
    }
    RunResult result = RunTool(arguments);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, Lines({"selstat: connecting database " + dsn,
                                 "selstat: fetch out index names",
                                 "selstat: updating indices",
                                 UpdatingIndex("COLOURS_SHADE", dsn),
                                 UpdatingIndex("COLOURS_TONE", dsn),
                                 UpdatingIndex("SIZES_CODE", dsn),
                                 "selstat: commit"}));
    EXPECT_NEAR(Statistics(dsn, "COLOURS_SHADE", user, password).value_or(-1),
                1.0 / 3, 1e-6);
  }
}

TEST(Login, APasswordThatBeginsWithAHyphen) {
  ibtest::TestServer& server = ibtest::TestServer::Instance();
  std::string dsn = server.Dsn(server.NewDatabase("selstat_no_index.sql"));
  ibtest::Isql(dsn, "create or alter user selstat_dash password '-dash-pw';", 1,
               server.User(), server.Password());
  RunResult result = RunTool({"-user", "selstat_dash", "-password", "-dash-pw", dsn});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, Lines({"selstat: connecting database " + dsn,
                               "selstat: fetch out index names",
                               "selstat: updating indices",
                               "selstat: commit"}));
}

TEST(Login, AnEmptyValueLeavesTheParameterOut) {
  ibtest::TestServer& server = ibtest::TestServer::Instance();
  std::string dsn = server.Dsn(server.NewDatabase("selstat_no_index.sql"));
  // Were the empty argument not taken as the value, the database name would
  // become the user name and no database would be named.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"-user", "", dsn, "-password", server.Password()},
           {"-user", server.User(), "-password", "", dsn}}) {
    RunResult result = RunTool(arguments);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, Lines({"selstat: connecting database " + dsn, kLoginRefused}));
  }
}

}  // namespace
}  // namespace selstat
