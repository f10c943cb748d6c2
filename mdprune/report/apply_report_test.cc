// The report of -apply runs: each step and what became of each dropped
// object, read back against the console's lines of the same run, for
// changes that pass, changes that fail and their dry runs.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fixture_database.h"
#include "objects/names.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

using nlohmann::json;

const char kFixture[] = "apply.sql";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string WriteChange(const std::string& db, const std::string& text) {
  const std::string path = db + ".change.sql";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The console's lines, without their CR LF.
std::vector<std::string> ConsoleLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The tree lines below the named objects ("NAME (tag)", depth 2 and
// more), each once: the objects the run dropped.
std::set<std::string> DroppedByTree(const std::string& out) {
  std::set<std::string> dropped;
  bool tree = false;
  for (const std::string& line : ConsoleLines(out)) {
    if (line == "dropping metadata: ") {
      tree = true;
      continue;
    }
    if (!tree) continue;
    const std::size_t blanks = line.find_first_not_of(' ');
    const std::size_t space = line.rfind(' ');
    if (blanks == std::string::npos || blanks % 3 != 0 || space == std::string::npos ||
        space <= blanks || line.compare(space + 1, 1, "(") != 0 || line.back() != ')') {
      break;
    }
    if (blanks > 0) dropped.insert(line.substr(blanks));
  }
  return dropped;
}

// A dependent's name as the console shows it: "NAME (tag)".
std::string Shown(const json& dependent) {
  const ObjectName name(dependent.value("table", std::string()),
                        dependent["name"].get<std::string>());
  return name.Shown() + " " + dependent["kind"].get<std::string>();
}

// The console's lines for each object that the run could not re-create
// (or put back), "NAME (tag) cannot be ...: " and the server's first line,
// by the object.
std::map<std::string, std::string> FailureLines(const std::string& out, const std::string& what) {
  std::map<std::string, std::string> failures;
  const std::string middle = " " + what + ": ";
  for (const std::string& line : ConsoleLines(out)) {
    const std::size_t at = line.find(middle);
    if (at != std::string::npos) failures[line.substr(0, at)] = line.substr(at + middle.size());
  }
  return failures;
}

// The report's steps as "name: result".
std::vector<std::string> Steps(const json& report) {
  std::vector<std::string> steps;
  for (const json& step : report.at("apply").at("steps")) {
    steps.push_back(step["name"].get<std::string>() + ": " + step["result"].get<std::string>());
  }
  return steps;
}

// The report's dependents, by their console names, with their verdicts.
std::map<std::string, std::string> Verdicts(const json& report) {
  std::map<std::string, std::string> verdicts;
  for (const json& dependent : report.at("apply").at("dependents")) {
    EXPECT_EQ(verdicts.count(Shown(dependent)), 0u) << "twice: " << Shown(dependent);
    verdicts[Shown(dependent)] = dependent["verdict"].get<std::string>();
  }
  return verdicts;
}

// The names of `verdicts` as a set.
std::set<std::string> Names(const std::map<std::string, std::string>& verdicts) {
  std::set<std::string> names;
  for (const auto& verdict : verdicts) names.insert(verdict.first);
  return names;
}

// Runs -apply with `change` on a copy of `fixture` and reads its report.
struct ReportedRun {
  Outcome run;
  json report;
  std::string change;  // the change file's path
};

ReportedRun RunWithReport(const std::string& fixture, const std::string& change,
                          std::vector<std::string> more) {
  const std::string db = ibtest::FixtureCopy(fixture, 3);
  ReportedRun reported;
  reported.change = WriteChange(db, change);
  const std::string report_path = db + ".report.json";
  std::vector<std::string> args = {"-apply", reported.change, "-recreate", db + ".recreate.sql",
                                   "-report", report_path};
  args.insert(args.end(), more.begin(), more.end());
  reported.run = RunOn(db, args);
  reported.report = json::parse(ReadAll(report_path));
  return reported;
}

// The rename of a column, whose change defines its direct users anew: the
// server takes it only once the drops are committed.
const char kRenameChange[] =
    "alter table items alter qty to quantity;\n"
    "alter table items add total computed by (quantity * price);\n"
    "create index items_qty on items (quantity);\n"
    "alter table items add constraint qty_positive check (quantity >= 0);\n"
    "create view v_items (id, qty) as select id, quantity from items;\n"
    "set term ^ ;\n"
    "create procedure p_qty (item integer) returns (qty integer)\n"
    "as\nbegin\n  select quantity from items where id = :item into :qty;\n"
    "  suspend;\nend^\n"
    "create trigger items_bu for items before update\n"
    "as\nbegin\n  if (new.quantity < 0) then exception e_qty;\nend^\n"
    "set term ; ^\n";

TEST(ApplyReport, AChangeThatPassesHasEveryStepDoneAndTheSummarysVerdicts) {
  struct Case {
    std::string what;
    std::string change;
    std::vector<std::string> steps;
    std::set<std::string> defined;  // the dependents that the change makes itself
  };
  const std::vector<Case> cases = {
      {"a widened column",
       "alter table items alter qty type bigint;\n",
       {"drops: done", "change: done", "re-create: done", "commit: done", "check: done"},
       {}},
      {"a rename, after the drops' commit",
       kRenameChange,
       {"drops: done", "change: refused until the drops are committed",
        "commit of the drops: done", "change: done", "re-create: done", "commit: done",
        "check: done"},
       {"ITEMS.TOTAL (cc)", "ITEMS_QTY (i)", "QTY_POSITIVE (c)", "V_ITEMS (v)", "P_QTY (p)",
        "ITEMS_BU (t)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ReportedRun reported = RunWithReport(kFixture, c.change, {"-column", "items.qty"});
    ASSERT_EQ(reported.run.exit_code, 0) << reported.run.out;
    const json& apply = reported.report.at("apply");
    EXPECT_EQ(apply["change_file"], reported.change);
    EXPECT_EQ(Steps(reported.report), c.steps) << apply.dump(2);
    // Only the step the server refused says why, with the change's line.
    for (const json& step : apply["steps"]) {
      const bool refused = step["result"] != "done";
      EXPECT_EQ(step.contains("message"), refused) << step.dump();
      EXPECT_EQ(step.contains("line"), refused) << step.dump();
      if (refused) {
        EXPECT_EQ(step["line"], 1);
      }
    }
    // Every object the tree dropped, once, and nothing else.
    const std::map<std::string, std::string> verdicts = Verdicts(reported.report);
    EXPECT_EQ(Names(verdicts), DroppedByTree(reported.run.out)) << reported.run.out;
    std::size_t recreated = 0;
    for (const auto& verdict : verdicts) {
      SCOPED_TRACE(verdict.first);
      const bool defined = c.defined.count(verdict.first) != 0;
      EXPECT_EQ(verdict.second, defined ? "defined by the change" : "re-created");
      if (!defined) ++recreated;
    }
    // The console's summary counts the same verdicts.
    std::smatch summary;
    const std::regex applied(
        "applied: \\d+ statements? of the change; (\\d+) objects? re-created, (\\d+) defined "
        "by the change\r\n");
    ASSERT_TRUE(std::regex_search(reported.run.out, summary, applied)) << reported.run.out;
    EXPECT_EQ(std::stoul(summary[1]), recreated);
    EXPECT_EQ(std::stoul(summary[2]), c.defined.size());
    EXPECT_EQ(reported.report["verdict"], "passed");
  }
}

// A failed step is named, with the server's message as the console gives
// it; each object that could not come back says so with its message, and
// every other one is put back.
TEST(ApplyReport, AChangeThatFailsNamesTheStepAndPutsTheDependentsBack) {
  struct Case {
    std::string what;
    std::string change;
    std::vector<std::string> steps;
    int line;  // of the change's statement that failed; 0 when the change passed
  };
  const std::vector<Case> cases = {
      {"a statement of the change that fails",
       "alter table items alter qty type bigint;\nalter table nothing add x integer;\n",
       {"drops: done", "change: failed", "re-create: skipped", "commit: skipped",
        "check: skipped", "put back: done"},
       2},
      {"a dropped column that its users need",
       "alter table items drop qty;\n",
       {"drops: done", "change: done", "re-create: failed", "commit: skipped", "check: skipped",
        "put back: done"},
       0},
      {"a rename whose users the change leaves alone, after the drops' commit",
       "alter table items alter qty to q;\n",
       {"drops: done", "change: refused until the drops are committed",
        "commit of the drops: done", "change: done", "re-create: failed", "commit: skipped",
        "check: skipped", "put back: done"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ReportedRun reported = RunWithReport(kFixture, c.change, {"-column", "items.qty"});
    const std::string& out = reported.run.out;
    EXPECT_EQ(reported.run.exit_code, 2) << out;
    const json& apply = reported.report.at("apply");
    EXPECT_EQ(Steps(reported.report), c.steps) << apply.dump(2);
    for (const json& step : apply["steps"]) {
      SCOPED_TRACE(step.dump());
      // A step done or not taken says nothing; the change that waits for
      // the drops' commit gives the server's words.
      if (step["result"] == "done" || step["result"] == "skipped") {
        EXPECT_FALSE(step.contains("message"));
        continue;
      }
      ASSERT_TRUE(step.contains("message"));
      if (step["result"] != "failed") continue;
      ASSERT_TRUE(step.contains("message"));
      const std::vector<std::string> message = step["message"].get<std::vector<std::string>>();
      ASSERT_FALSE(message.empty());
      if (step["name"] == "change") {
        // The server's lines, printed after the change file's line.
        EXPECT_EQ(step["line"], c.line);
        std::string printed = Lines({"change file " + reported.change + ", line " +
                                     std::to_string(c.line) + ": " + message.front()});
        for (std::size_t i = 1; i < message.size(); ++i) printed += Lines({message[i]});
        EXPECT_NE(out.find(printed), std::string::npos) << out;
      } else {
        // The lines the run printed for the step, in their order.
        std::string printed;
        for (const std::string& line : message) printed += Lines({line});
        EXPECT_NE(out.find(printed), std::string::npos) << out;
      }
    }
    const std::map<std::string, std::string> failures =
        FailureLines(out, "cannot be re-created after the change");
    EXPECT_EQ(failures.empty(), c.line != 0) << out;
    const std::map<std::string, std::string> verdicts = Verdicts(reported.report);
    EXPECT_EQ(Names(verdicts), DroppedByTree(out)) << out;
    for (const json& dependent : apply["dependents"]) {
      SCOPED_TRACE(Shown(dependent));
      const auto failure = failures.find(Shown(dependent));
      if (failure == failures.end()) {
        EXPECT_EQ(dependent["verdict"], "put back");
        EXPECT_FALSE(dependent.contains("message"));
      } else {
        EXPECT_EQ(dependent["verdict"], "cannot be re-created after the change");
        ASSERT_TRUE(dependent.contains("message"));
        EXPECT_EQ(dependent["message"][0], failure->second);
      }
    }
    EXPECT_EQ(reported.report["verdict"], "failed");
  }
}

// A dry run says for the change and for every dependent whether it would
// pass; the prepare is left out where indices were dropped.
TEST(ApplyReport, ADryRunSaysWhatWouldPass) {
  const char kSmall[] =
      "create table t (id integer, c integer);\n"
      "create view v_t as select id, c from t;\n"
      "create view v_v as select c from v_t;\n";
  struct Case {
    std::string what;
    std::string db;
    std::string change;
    std::vector<std::string> more;
    int exit_code;
    std::vector<std::string> steps;
    std::string verdict;  // of every dependent
  };
  const std::vector<Case> cases = {
      {"a change that passes, with no index dropped",
       ibtest::DatabaseFromSql(kSmall, 3),
       "alter table t alter c type bigint;\n",
       {"-column", "t.c"},
       0,
       {"drops: done", "change: done", "re-create: done", "prepare: done"},
       "would be re-created"},
      {"a change that passes, with an index dropped",
       ibtest::FixtureCopy(kFixture, 3),
       "alter table items alter qty type bigint;\n",
       {"-column", "items.qty"},
       0,
       {"drops: done", "change: done", "re-create: done", "prepare: skipped"},
       "would be re-created"},
      {"a change that fails",
       ibtest::DatabaseFromSql(kSmall, 3),
       "alter table nothing add x integer;\n",
       {"-column", "t.c"},
       2,
       {"drops: done", "change: failed", "re-create: skipped", "prepare: skipped"},
       "not tried"},
      {"a rename, which the server takes only once the drops are committed",
       ibtest::FixtureCopy(kFixture, 3),
       kRenameChange,
       {"-column", "items.qty"},
       2,
       {"drops: done", "change: refused until the drops are committed", "re-create: skipped",
        "prepare: skipped"},
       "not tried"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string report_path = c.db + ".report.json";
    std::vector<std::string> args = {"-dryrun", "-apply", WriteChange(c.db, c.change),
                                     "-recreate", c.db + ".recreate.sql", "-report",
                                     report_path};
    args.insert(args.end(), c.more.begin(), c.more.end());
    const Outcome run = RunOn(c.db, args);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.out;
    const json report = json::parse(ReadAll(report_path));
    EXPECT_TRUE(report["dry_run"].get<bool>());
    EXPECT_EQ(Steps(report), c.steps) << report.dump(2);
    const std::map<std::string, std::string> verdicts = Verdicts(report);
    EXPECT_EQ(Names(verdicts), DroppedByTree(run.out)) << run.out;
    EXPECT_FALSE(verdicts.empty());
    for (const auto& verdict : verdicts) EXPECT_EQ(verdict.second, c.verdict) << verdict.first;
  }
}

// A dry run whose prepare a commit trigger refuses (the change drops the
// procedure that the trigger keeps): the prepare step fails with the lines
// the console printed for it, its last line too, which the report's
// dry_run_refusal holds as well.
TEST(ApplyReport, ADryRunsRefusedPrepareSaysWhy) {
  const std::string db = ibtest::FixtureCopy("mdprune_db_triggers.sql", 3);
  const std::string report_path = db + ".report.json";
  const Outcome run =
      RunOn(db, {"-dryrun", "-apply", WriteChange(db, "drop procedure keep_me;\n"), "-recreate",
                 db + ".recreate.sql", "-report", report_path, "-v", "v_free"});
  EXPECT_EQ(run.exit_code, 2) << run.out;
  const json report = json::parse(ReadAll(report_path));
  EXPECT_EQ(report["verdict"], "dry run would not commit");
  EXPECT_EQ(Steps(report), (std::vector<std::string>{"drops: done", "change: done",
                                                     "re-create: done", "prepare: failed"}))
      << report.dump(2);
  const json& prepare = report["apply"]["steps"].back();
  ASSERT_TRUE(prepare.contains("message")) << report.dump(2);
  const std::vector<std::string> message = prepare["message"].get<std::vector<std::string>>();
  // The console's last lines, the server's refusal first.
  const std::vector<std::string> console = ConsoleLines(run.out);
  ASSERT_GE(console.size(), message.size());
  EXPECT_EQ(std::vector<std::string>(console.end() - static_cast<long>(message.size()),
                                     console.end()),
            message)
      << run.out;
  EXPECT_NE(message.front().find("exception"), std::string::npos) << run.out;
  EXPECT_EQ(message.back(), "dry run: nothing was changed; the server would not commit these drops");
  ASSERT_TRUE(report.contains("dry_run_refusal")) << report.dump(2);
  std::vector<std::string> refusal =
      report["dry_run_refusal"]["message"].get<std::vector<std::string>>();
  refusal.push_back(report["dry_run_refusal"]["last_line"].get<std::string>());
  EXPECT_EQ(refusal, message);
  EXPECT_NE(report["dry_run_refusal"].value("gdscode", 0L), 0) << report.dump(2);
}

// Only a run of -apply has the object; one whose change file is refused
// before the attach has it with the file alone.
TEST(ApplyReport, TheObjectIsThereForRunsOfApplyAlone) {
  const std::string db = ibtest::FixtureCopy(kFixture, 3);
  const std::string plain = db + ".plain.json";
  const Outcome dry = RunOn(db, {"-dryrun", "-v", "v_stock", "-report", plain});
  EXPECT_EQ(dry.exit_code, 0) << dry.out;
  EXPECT_FALSE(json::parse(ReadAll(plain)).contains("apply"));

  const std::string refused = db + ".refused.json";
  const std::string change = WriteChange(db, "alter table items alter qty type bigint;\ncommit;\n");
  const Outcome run = RunOn(db, {"-apply", change, "-report", refused, "-column", "items.qty"});
  EXPECT_EQ(run.exit_code, 2) << run.out;
  const json report = json::parse(ReadAll(refused));
  EXPECT_EQ(report.at("apply"),
            (json{{"change_file", change}, {"steps", json::array()},
                  {"dependents", json::array()}}));
}

}  // namespace
}  // namespace mdprune
