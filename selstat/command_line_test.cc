#include "command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace selstat {
namespace {

// The settings a command line should give; the rest keep their defaults.
struct Expected {
  std::string database;
  std::string user = "sysdba";
  std::optional<std::string> password;
  bool system = false;
  bool commit_each = false;
  bool unique = false;
  bool no_db_triggers = false;
  std::string error;
};

struct Case {
  const char* title;
  std::vector<std::string> arguments;
  Expected expected;
};

std::ostream& operator<<(std::ostream& out, const Case& c) { return out << c.title; }

Expected Database(const std::string& name) {
  Expected e;
  e.database = name;
  return e;
}

Expected Error(const std::string& message) {
  Expected e;
  e.error = message;
  return e;
}

std::vector<Case> Cases() {
  std::vector<Case> cases;
  cases.push_back({"database name alone", {"sales.fdb"}, Database("sales.fdb")});
  {
    Expected e;
    e.commit_each = true;
    cases.push_back({"an option without a database", {"-c"}, e});
  }
  {
    Expected e = Database("sales.fdb");
    e.user = "bob";
    e.password = "pw";
    e.system = e.commit_each = e.unique = true;
    cases.push_back({"every option in lower case",
                     {"-user", "bob", "-password", "pw", "-s", "-c", "-u", "sales.fdb"},
                     e});
    cases.push_back({"option words in capitals and mixed case",
                     {"-USER", "bob", "-PassWord", "pw", "-S", "-C", "-U", "sales.fdb"},
                     e});
  }
  {
    Expected e = Database("sales.fdb");
    e.user = "Bob";
    cases.push_back({"user before the database", {"-user", "Bob", "sales.fdb"}, e});
    cases.push_back({"user after the database", {"sales.fdb", "-user", "Bob"}, e});
  }
  {
    Expected e = Database("sales.fdb");
    e.password = "-secret";
    cases.push_back({"a password that begins with a hyphen",
                     {"-password", "-secret", "sales.fdb"}, e});
  }
  {
    Expected e = Database("sales.fdb");
    e.user = "-u";
    cases.push_back({"an option word as the user name", {"-user", "-u", "sales.fdb"}, e});
  }
  {
    Expected e = Database("sales.fdb");
    e.user = "";
    cases.push_back({"an empty user name", {"-user", "", "sales.fdb"}, e});
  }
  {
    Expected e = Database("sales.fdb");
    e.password = "";
    cases.push_back({"an empty password", {"-password", "", "sales.fdb"}, e});
  }
  cases.push_back({"-user as the last argument", {"sales.fdb", "-user"},
                   Database("sales.fdb")});
  cases.push_back({"-password as the last argument", {"sales.fdb", "-password"},
                   Database("sales.fdb")});
  {
    Expected e = Database("sales.fdb");
    e.user = "second";
    e.password = "two";
    e.unique = true;
    cases.push_back({"repeated options keep the last value",
                     {"-user", "first", "-password", "one", "-u", "-user", "second",
                      "-u", "-password", "two", "sales.fdb"},
                     e});
  }
  {
    Expected e = Database("sales.fdb");
    e.no_db_triggers = true;
    cases.push_back({"-nodbtriggers in any letter case",
                     {"-NoDbTriggers", "sales.fdb"}, e});
  }
  cases.push_back({"-nodbtriggers as a word only", {"-nodbtrigger", "sales.fdb"},
                   Error("unknown option -nodbtrigger")});
  cases.push_back({"two database names: the later one",
                   {"old.fdb", "new.fdb"}, Database("new.fdb")});
  cases.push_back({"database name kept unchanged",
                   {" /data/Sales DB.fdb "}, Database(" /data/Sales DB.fdb ")});
  cases.push_back({"an empty argument is the database name", {""}, Database("")});
  cases.push_back({"an empty argument replaces an earlier name",
                   {"sales.fdb", ""}, Database("")});
  cases.push_back({"two hyphens and a word", {"--x"}, Error("unknown option --x")});
  cases.push_back({"a hyphen and an unknown word", {"-x"}, Error("unknown option -x")});
  cases.push_back({"a lone hyphen", {"-"}, Error("unknown option -")});
  cases.push_back({"an option word with more letters", {"-users", "bob"},
                   Error("unknown option -users")});
  cases.push_back({"the argument quoted as written", {"-Verbose"},
                   Error("unknown option -Verbose")});
  {
    // The scan stops at the unknown option: the database name before it was
    // taken, nothing after it is.
    Expected e = Error("unknown option -x");
    e.database = "sales.fdb";
    e.commit_each = true;
    cases.push_back({"arguments after an unknown option are not read",
                     {"-c", "sales.fdb", "-x", "-u", "other.fdb", "-y"}, e});
  }
  return cases;
}

class ReadCommandLineTest : public ::testing::TestWithParam<Case> {};

TEST_P(ReadCommandLineTest, GivesTheSettings) {
  const Case& c = GetParam();
  Settings s = ReadCommandLine(c.arguments);
  EXPECT_FALSE(s.NoArguments);
  EXPECT_EQ(s.ScanError, c.expected.error);
  EXPECT_EQ(s.DatabaseName, c.expected.database);
  EXPECT_EQ(s.UserName, c.expected.user);
  EXPECT_EQ(s.Password, c.expected.password);
  EXPECT_EQ(s.IncludeSystem, c.expected.system);
  EXPECT_EQ(s.CommitEach, c.expected.commit_each);
  EXPECT_EQ(s.IncludeUnique, c.expected.unique);
  EXPECT_EQ(s.NoDbTriggers, c.expected.no_db_triggers);
  EXPECT_EQ(s.PasswordFile, "");
}

INSTANTIATE_TEST_SUITE_P(CommandLines, ReadCommandLineTest,
                         ::testing::ValuesIn(Cases()));

TEST(ReadCommandLine, NoArgumentsIsTheUsageCase) {
  Settings s = ReadCommandLine({});
  EXPECT_TRUE(s.NoArguments);
  EXPECT_EQ(s.ScanError, "");
  // A lone empty argument is an argument: it is no request for the usage.
  EXPECT_FALSE(ReadCommandLine({""}).NoArguments);
}

}  // namespace
}  // namespace selstat
