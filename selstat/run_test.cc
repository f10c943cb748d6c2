#include "run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "command_line.h"
#include "engine_facts.h"
#include "fixture_database.h"
#include "server_messages.h"
#include "test_server.h"
#include "test_support.h"

namespace selstat {
namespace {

using support::CatalogName;
using support::CommittedStatistics;
using support::Lines;
using support::RunTool;
using support::Statistics;
using support::UpdatingIndex;

const double kTolerance = 1e-6;

// The index names of an output's "selstat: updating index " lines, with the
// padding checked and taken off.
std::vector<std::string> UpdatedIndices(const std::string& out) {
  const std::string prefix = "selstat: updating index ";
  std::vector<std::string> names;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::string name = line.substr(prefix.size());
    if (!name.empty() && name.back() == '\r') name.pop_back();
    std::string trimmed = name.substr(0, name.find_last_not_of(' ') + 1);
    EXPECT_EQ(name, CatalogName(trimmed)) << "padding of " << trimmed;
    names.push_back(trimmed);
  }
  return names;
}

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The user indices of selstat.sql in the order the server delivers catalog
// rows; the expected outputs below rely on it.
void ExpectCatalogOrder(const std::string& database) {
  ASSERT_EQ(ibtest::QueryColumn(database,
                                "select rdb$index_name from rdb$indices "
                                "where rdb$system_flag = 0"),
            (std::vector<std::string>{"COLOURS_SHADE", "COLOURS_ID", "COLOURS_NAME",
                                      "COLOURS_TONE", "SIZES_CODE"}));
}

// A stream buffer that hands each completed line (without its line end) to a
// callback at the moment the line is written.
class LineObserver : public std::streambuf {
 public:
  explicit LineObserver(std::function<void(const std::string&)> on_line)
      : on_line_(std::move(on_line)) {}
  const std::string& Text() const { return text_; }

 protected:
  int_type overflow(int_type c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    char ch = traits_type::to_char_type(c);
    text_ += ch;
    if (ch == '\n') {
      std::string line = text_.substr(line_start_, text_.size() - line_start_ - 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      line_start_ = text_.size();
      on_line_(line);
    }
    return c;
  }

 private:
  std::function<void(const std::string&)> on_line_;
  std::string text_;
  std::size_t line_start_ = 0;
};

// Runs the engine as RunTool does, calling `on_line` at each line the moment
// it is written.
support::RunResult RunObserved(const std::vector<std::string>& arguments,
                               std::function<void(const std::string&)> on_line) {
  Settings settings = ReadCommandLine(arguments);
  settings.PasswordFile = ibtest::TempPath("selstat-no-password-file");
  LineObserver observer(std::move(on_line));
  std::ostream out(&observer);
  int exit_code = selstat::Run(settings, out);
  return {exit_code, observer.Text()};
}

// Calls `read` and keeps its value, or the error it raised, so that an
// observer never throws into the engine.
struct Observation {
  std::optional<double> value;
  std::string error = "not observed";
  void Take(const std::function<std::optional<double>()>& read) {
    try {
      value = read();
      error.clear();
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
};

TEST(Run, NoArgumentsWritesTheUsageAndTouchesNothing) {
  Settings settings = ReadCommandLine({});
  // A default password file that is an error when read (it is open to
  // other users): the usage case must not get that far.
  settings.PasswordFile = "/proc/self";
  std::ostringstream out;
  EXPECT_EQ(selstat::Run(settings, out), 1);
  EXPECT_EQ(out.str(), Lines({"please retry, specifing an option",
                              "plausible options are:",
                              "",
                              " -user       default user name",
                              " -password   default password",
                              " -c          commit after each index",
                              " -s          include system defined indices",
                              " -u          include unique indices",
                              " -nodbtriggers  do not run the database triggers",
                              " \"database name\""}));
  // Every option description begins in the fourteenth column, but that of
  // the one word too long for it.
  std::istringstream lines(out.str());
  std::string line;
  int options = 0;
  while (std::getline(lines, line)) {
    if (line.compare(0, 2, " -") != 0 || line.compare(0, 14, " -nodbtriggers") == 0) continue;
    ++options;
    EXPECT_EQ(line.find_first_not_of(' ', line.find(' ', 1)), 13u) << line;
  }
  EXPECT_EQ(options, 5);
}

TEST(Run, UnknownOptionStopsBeforeAnythingIsBuiltOrPrinted) {
  std::string database = ibtest::FixtureCopy("selstat.sql");
  for (const char* word : {"--x", "-x", "-", "-verbose"}) {
    Settings settings = ReadCommandLine({"-u", database, word, "-c"});
    // Not even the default password file is read.
    settings.PasswordFile = "/proc/self";
    std::ostringstream out;
    EXPECT_EQ(selstat::Run(settings, out), 2) << word;
    EXPECT_EQ(out.str(), Lines({std::string("unknown option ") + word}));
  }
  EXPECT_EQ(Statistics(database, "COLOURS_SHADE"), 0.0);
}

TEST(Run, WithoutADatabaseNameTheAttachFails) {
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{"-c"}, {"-u", "-s"}, {"-user", "bob"}, {""}}) {
    support::RunResult result = RunTool(arguments);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, Lines({"selstat: connecting database ",
                                 "Database name is missing"}));
  }
}

TEST(Run, RefusedAttachEndsTheRunWithTheLibrarysMessage) {
  std::string missing = ibtest::TempPath("selstat-missing.fdb");
  support::RunResult result = RunTool({missing});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.out,
            Lines({"selstat: connecting database " + missing,
                   "I/O error during \"open\" operation for file \"" + missing + "\"",
                   "Error while trying to open file", "No such file or directory"}));
}

TEST(Run, RecomputesTheActivePlainIndicesOnly) {
  std::string database = ibtest::FixtureCopy("selstat.sql");
  ExpectCatalogOrder(database);
  for (const char* name : {"COLOURS_SHADE", "COLOURS_TONE", "SIZES_CODE", "COLOURS_ID",
                           "COLOURS_NAME"}) {
    ASSERT_EQ(Statistics(database, name), 0.0) << name << " is not stale";
  }
  ASSERT_EQ(Statistics(database, "RDB$INDEX_1"), std::nullopt);

  // Without -c nothing is committed before the final commit.
  Observation shade_at_commit;
  support::RunResult result = RunObserved({database}, [&](const std::string& line) {
    if (line == "selstat: commit") {
      shade_at_commit.Take([&] { return CommittedStatistics(database, "COLOURS_SHADE"); });
    }
  });
  EXPECT_EQ(shade_at_commit.error, "");
  EXPECT_EQ(shade_at_commit.value, 0.0);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, Lines({"selstat: connecting database " + database,
                               "selstat: fetch out index names",
                               "selstat: updating indices",
                               UpdatingIndex("COLOURS_SHADE"),
                               UpdatingIndex("COLOURS_TONE"),
                               UpdatingIndex("SIZES_CODE"),
                               "selstat: commit"}));

  EXPECT_NEAR(Statistics(database, "COLOURS_SHADE").value_or(-1), 1.0 / 3, kTolerance);
  EXPECT_NEAR(Statistics(database, "COLOURS_TONE").value_or(-1), 1.0 / 2, kTolerance);
  EXPECT_NEAR(Statistics(database, "SIZES_CODE").value_or(-1), 1.0 / 4, kTolerance);
  EXPECT_EQ(Statistics(database, "COLOURS_ID"), 0.0);  // unique
  EXPECT_EQ(Statistics(database, "COLOURS_NAME"), 0.0);  // inactive
  EXPECT_EQ(Statistics(database, "RDB$INDEX_1"), std::nullopt);  // system
}

// A progress line carries the index name as the catalog sends it, trailing
// blanks included: CHAR(31) in UNICODE_FSS, 93 bytes, from Firebird 3;
// CHAR(63) in UTF8, 252 bytes, from 4 and 5. Through the test server the
// width is the server's (Firebird 3's, or 4's in a root file system).
TEST(Run, ProgressLinesCarryTheNameAsFetchedWithItsBlanks) {
  const int embedded_width = ibtest::EngineMajorVersion() == 3 ? 93 : 252;
  ibtest::TestServer& server = ibtest::TestServer::Instance();
  struct Case {
    std::vector<std::string> arguments;
    std::size_t width;
  };
  const Case cases[] = {
      {{ibtest::FixtureCopy("selstat.sql")}, static_cast<std::size_t>(embedded_width)},
      {{"-user", server.User(), "-password", server.Password(),
        server.Dsn(server.NewDatabase("selstat.sql"))},
       // The server's catalog's width: CHAR(31) in UNICODE_FSS on Firebird
       // 3, CHAR(63) in UTF8 on 4, whatever the client library.
       ibtest::TestServer::MajorVersion() == 3 ? 93u : 252u},
  };
  const std::string prefix = "selstat: updating index ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    support::RunResult result = support::RunTool(c.arguments);
    EXPECT_EQ(result.exit_code, 0) << result.out;
    std::vector<std::string> names;
    std::istringstream lines(result.out);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.compare(0, prefix.size(), prefix) != 0) continue;
      ASSERT_EQ(line.back(), '\r');
      const std::string name = line.substr(prefix.size(), line.size() - prefix.size() - 1);
      EXPECT_EQ(name.size(), c.width) << "[" << name << "]";
      const std::size_t end = name.find(' ');
      EXPECT_EQ(name.find_first_not_of(' ', end), std::string::npos) << "[" << name << "]";
      names.push_back(name.substr(0, end));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"COLOURS_SHADE", "COLOURS_TONE", "SIZES_CODE"}));
  }
}

TEST(Run, UniqueAndSystemIndicesOnRequest) {
  struct Case {
    std::vector<std::string> flags;
    bool unique;
    bool system;
  };
  const Case cases[] = {
      {{"-u"}, true, false},
      {{"-S"}, false, true},
      {{"-u", "-s"}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flags));
    std::string database = ibtest::FixtureCopy("selstat.sql");
    // RDB$INDEX_0 is a unique system index, RDB$INDEX_1 a plain one.
    ASSERT_EQ(ibtest::QueryColumn(database,
                                  "select rdb$unique_flag from rdb$indices where "
                                  "rdb$index_name in ('RDB$INDEX_0', 'RDB$INDEX_1') "
                                  "and rdb$system_flag = 1 order by rdb$index_name"),
              (std::vector<std::string>{"1", "0"}));
    std::vector<std::string> arguments = c.flags;
    arguments.push_back(database);
    support::RunResult result = RunTool(arguments);
    EXPECT_EQ(result.exit_code, 0) << result.out;
    std::vector<std::string> updated = UpdatedIndices(result.out);

    EXPECT_TRUE(Contains(updated, "COLOURS_SHADE"));
    EXPECT_FALSE(Contains(updated, "COLOURS_NAME"));
    EXPECT_EQ(Contains(updated, "COLOURS_ID"), c.unique);
    EXPECT_EQ(Contains(updated, "RDB$INDEX_1"), c.system);
    EXPECT_EQ(Contains(updated, "RDB$INDEX_0"), c.unique && c.system);

    // Every active index of a selected kind, none twice.
    std::string kinds = "rdb$index_inactive is distinct from 1";
    if (!c.unique) kinds += " and rdb$unique_flag = 0";
    if (!c.system) kinds += " and rdb$system_flag = 0";
    std::vector<std::string> selected = ibtest::QueryColumn(
        database, "select rdb$index_name from rdb$indices where " + kinds);
    std::vector<std::string> sorted_updated = updated;
    std::sort(sorted_updated.begin(), sorted_updated.end());
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(sorted_updated, selected);

    EXPECT_NEAR(Statistics(database, "COLOURS_SHADE").value_or(-1), 1.0 / 3, kTolerance);
    EXPECT_EQ(Statistics(database, "COLOURS_NAME"), 0.0);
    if (c.unique) {
      EXPECT_NEAR(Statistics(database, "COLOURS_ID").value_or(-1), 1.0 / 6, kTolerance);
    } else {
      EXPECT_EQ(Statistics(database, "COLOURS_ID"), 0.0);
    }
    EXPECT_EQ(Statistics(database, "RDB$INDEX_1").has_value(), c.system);
    EXPECT_EQ(Statistics(database, "RDB$INDEX_0").has_value(), c.unique && c.system);
  }
}

TEST(Run, DatabaseWithoutSelectedIndicesOnlyCommits) {
  // Only a unique index (the primary key's) and an inactive one.
  std::string database = ibtest::DatabaseFromSql(
      "create table plain (id integer not null primary key, a integer);\n"
      "create index plain_a on plain (a);\n"
      "commit;\n"
      "alter index plain_a inactive;\n");
  support::RunResult result = RunTool({database});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, Lines({"selstat: connecting database " + database,
                               "selstat: fetch out index names",
                               "selstat: updating indices",
                               "selstat: commit"}));
}

TEST(Run, CommitEachFollowsEveryIndexWithACommitRetaining) {
  std::string database = ibtest::FixtureCopy("selstat.sql");
  ExpectCatalogOrder(database);
  // Seen from another connection while the run goes on: each index's work
  // is committed before the next index starts.
  Observation shade_before_tone, tone_before_code;
  support::RunResult result = RunObserved({"-C", database}, [&](const std::string& line) {
    if (line == UpdatingIndex("COLOURS_TONE")) {
      shade_before_tone.Take([&] { return CommittedStatistics(database, "COLOURS_SHADE"); });
    } else if (line == UpdatingIndex("SIZES_CODE")) {
      tone_before_code.Take([&] { return CommittedStatistics(database, "COLOURS_TONE"); });
    }
  });
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, Lines({"selstat: connecting database " + database,
                               "selstat: fetch out index names",
                               "selstat: updating indices",
                               UpdatingIndex("COLOURS_SHADE"),
                               "selstat: commit retaining",
                               UpdatingIndex("COLOURS_TONE"),
                               "selstat: commit retaining",
                               UpdatingIndex("SIZES_CODE"),
                               "selstat: commit retaining",
                               "selstat: commit"}));
  EXPECT_EQ(shade_before_tone.error, "");
  EXPECT_NEAR(shade_before_tone.value.value_or(-1), 1.0 / 3, kTolerance);
  EXPECT_EQ(tone_before_code.error, "");
  EXPECT_NEAR(tone_before_code.value.value_or(-1), 1.0 / 2, kTolerance);
  EXPECT_NEAR(Statistics(database, "COLOURS_SHADE").value_or(-1), 1.0 / 3, kTolerance);
  EXPECT_NEAR(Statistics(database, "COLOURS_TONE").value_or(-1), 1.0 / 2, kTolerance);
  EXPECT_NEAR(Statistics(database, "SIZES_CODE").value_or(-1), 1.0 / 4, kTolerance);
}

TEST(Run, TheLaterOfTwoDatabaseNamesIsUsed) {
  std::string database = ibtest::FixtureCopy("selstat.sql");
  support::RunResult result =
      RunTool({ibtest::TempPath("selstat-not-this-one.fdb"), database});
  EXPECT_EQ(result.exit_code, 0) << result.out;
  EXPECT_EQ(result.out.substr(0, result.out.find("\r\n")),
            "selstat: connecting database " + database);
  EXPECT_NEAR(Statistics(database, "COLOURS_SHADE").value_or(-1), 1.0 / 3, kTolerance);
}

TEST(Run, OnADialect3DatabaseEveryNameIsSentAsAQuotedIdentifier) {
  std::string database = ibtest::FixtureCopy("selstat_quoted_name.sql", 3);
  const std::vector<std::string> names = support::QuotedFixtureIndices();
  ASSERT_EQ(ibtest::QueryColumn(database,
                                "select rdb$index_name from rdb$indices "
                                "where rdb$system_flag = 0"),
            names);
  for (const std::string& name : names) {
    ASSERT_EQ(Statistics(database, name), 0.0) << name << " is not stale";
  }

  for (bool commit_each : {false, true}) {
    SCOPED_TRACE(commit_each ? "with -c" : "without -c");
    std::vector<std::string> arguments = {"-u", database};
    if (commit_each) arguments.insert(arguments.begin(), "-c");
    support::RunResult result = RunTool(arguments);
    EXPECT_EQ(result.exit_code, 0);
    std::string expected = Lines({"selstat: connecting database " + database,
                                  "selstat: fetch out index names",
                                  "selstat: updating indices"});
    for (const std::string& name : names) {
      expected += UpdatingIndex(name) + "\r\n";
      if (commit_each) expected += "selstat: commit retaining\r\n";
    }
    expected += "selstat: commit\r\n";
    EXPECT_EQ(result.out, expected);
  }

  // Each index got its own column's selectivity: a name sent wrong would
  // have been refused, or have recomputed another index (one that differs
  // only in letter case) and left its own stale.
  const double a = 1.0 / 6, b = 1.0 / 3, c = 1.0 / 2;
  const std::vector<double> columns = {a, b, b, c, b, c, b, c, b, c, b, c};
  ASSERT_EQ(columns.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_NEAR(Statistics(database, names[i]).value_or(-1), columns[i], kTolerance)
        << names[i];
  }
}

// A user who owns the table of the first and the third index and may not
// alter the second's: the server refuses the second of three statistics
// statements.
const char kOwner[] = "selstat_owner";
const char kOwnerPassword[] = "owner-pw";

// A dialect-3 database on the test server with those three indices. The
// user may create tables; each part is made by the user who is to own it,
// in this order, so that the catalog delivers the indices in it.
std::string DatabaseWithAnIndexOfAnotherUser() {
  ibtest::TestServer& server = ibtest::TestServer::Instance();
  const std::string dsn = server.Dsn(server.NewDatabase("selstat_no_index.sql", 3));
  auto sysdba = [&](const std::string& script) {
    ibtest::Isql(dsn, script + "commit;\n", 3, server.User(), server.Password());
  };
  auto owner = [&](const std::string& script) {
    ibtest::Isql(dsn, script + "commit;\n", 3, kOwner, kOwnerPassword);
  };
  sysdba("create or alter user selstat_owner password 'owner-pw';\n"
         "grant create table to user selstat_owner;\n");
  owner("create table owned (a integer, c integer);\n"
        "create index idx_a on owned (a);\n");
  sysdba("create table not_owned (b integer);\n"
         "create index \"idx b\" on not_owned (b);\n");
  owner("create index idx_c on owned (c);\n");
  // Rows after the indices, so that the statistics are stale: a and c have
  // 3 distinct values (1/3).
  owner("insert into owned values (1, 1); insert into owned values (2, 2);\n"
        "insert into owned values (3, 3); insert into owned values (1, 1);\n");
  sysdba("insert into not_owned values (1); insert into not_owned values (2);\n");
  return dsn;
}

// When the message appears the connection must already be released, with
// the first index's statistics committed (without -c the release commits
// them), as another process sees it at that moment.
TEST(Run, RefusedStatementEndsTheRunAfterCommittingWhatWasDone) {
  ibtest::TestServer& server = ibtest::TestServer::Instance();
  auto sysdba_reads = [&](const std::string& dsn, const std::string& name) {
    return Statistics(dsn, name, server.User(), server.Password());
  };
  for (bool commit_each : {false, true}) {
    SCOPED_TRACE(commit_each ? "with -c" : "without -c");
    const std::string dsn = DatabaseWithAnIndexOfAnotherUser();
    ASSERT_EQ(ibtest::QueryColumn(dsn,
                                  "select trim(i.rdb$index_name) || ' of ' || trim(r.rdb$owner_name) "
                                  "from rdb$indices i join rdb$relations r on "
                                  "r.rdb$relation_name = i.rdb$relation_name "
                                  "where i.rdb$system_flag = 0",
                                  3, server.User(), server.Password()),
              (std::vector<std::string>{"IDX_A of SELSTAT_OWNER", "idx b of SYSDBA",
                                        "IDX_C of SELSTAT_OWNER"}));
    ASSERT_EQ(sysdba_reads(dsn, "IDX_A"), 0.0);

    Observation first_at_second, first_at_message;
    std::vector<std::string> arguments = {"-user", kOwner, "-password", kOwnerPassword,
                                          dsn};
    if (commit_each) arguments.push_back("-c");
    support::RunResult result = RunObserved(arguments, [&](const std::string& line) {
      if (line == UpdatingIndex("idx b", dsn)) {
        first_at_second.Take([&] {
          return CommittedStatistics(dsn, "IDX_A", server.User(), server.Password());
        });
      } else if (line == "unsuccessful metadata update") {
        first_at_message.Take([&] { return sysdba_reads(dsn, "IDX_A"); });
      }
    });
    EXPECT_EQ(result.exit_code, 2);

    std::vector<std::string> expected = {"selstat: connecting database " + dsn,
                                         "selstat: fetch out index names",
                                         "selstat: updating indices",
                                         UpdatingIndex("IDX_A", dsn)};
    if (commit_each) expected.push_back("selstat: commit retaining");
    for (const std::string& line :
         {UpdatingIndex("idx b", dsn), std::string("unsuccessful metadata update"),
          std::string("ALTER INDEX idx b failed"),
          "no permission for ALTER access to TABLE NOT_OWNED" +
              ibtest::EffectiveUserLine("SELSTAT_OWNER")}) {
      expected.push_back(line);
    }
    std::string text;
    for (const std::string& line : expected) text += line + "\r\n";
    EXPECT_EQ(result.out, text);

    EXPECT_EQ(first_at_second.error, "");
    EXPECT_NEAR(first_at_second.value.value_or(-1), commit_each ? 1.0 / 3 : 0.0,
                kTolerance);
    EXPECT_EQ(first_at_message.error, "");
    EXPECT_NEAR(first_at_message.value.value_or(-1), 1.0 / 3, kTolerance);
    EXPECT_NEAR(sysdba_reads(dsn, "IDX_A").value_or(-1), 1.0 / 3, kTolerance);
    EXPECT_EQ(sysdba_reads(dsn, "idx b"), 0.0);
    EXPECT_EQ(sysdba_reads(dsn, "IDX_C"), 0.0);
  }
}

}  // namespace
}  // namespace selstat
