// -report and -graph on real runs: the report read back against the tree
// lines, refused and dry runs, files that are there already, and graphs that
// dot accepts with every edge of a shared dependent.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "EIBError.h"
#include "TIBDatabase.h"
#include "fixture_database.h"
#include "objects/names.h"
#include "report/report_file.h"
#include "run/run.h"
#include "run/test_run.h"
#include "run_program.h"
#include "test_connection.h"
#include "test_server.h"

namespace mdprune {
namespace {

using nlohmann::json;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A tree line of the console: its depth, and the rest ("NAME KIND").
struct TreeLine {
  int depth;
  std::string text;
};

// The tree lines after "dropping metadata: ", up to the first line that is
// none (a message).
std::vector<TreeLine> TreeLines(const std::string& out) {
  std::vector<TreeLine> lines;
  std::istringstream in(out);
  std::string line;
  bool tree = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "dropping metadata: ") {
      tree = true;
      continue;
    }
    if (!tree) continue;
    std::size_t blanks = line.find_first_not_of(' ');
    if (blanks == std::string::npos || blanks % 3 != 0) break;
    // A tree line ends in its kind's tag, "(v)", after a blank.
    const std::size_t space = line.rfind(' ');
    if (space == std::string::npos || space <= blanks) break;
    const std::string tag = line.substr(space + 1);
    if (tag.size() < 3 || tag.front() != '(' || tag.back() != ')') break;
    lines.push_back({static_cast<int>(blanks / 3) + 1, line.substr(blanks)});
  }
  return lines;
}

// The node's name as the tree line shows it.
std::string Shown(const json& node) {
  ObjectName name(node.value("table", std::string()), node["name"].get<std::string>());
  return name.Shown() + " " + node["kind"].get<std::string>();
}

// Checks that the report's nodes are the tree lines, in order, with their
// depths, and that each parent is the line above at one level less.
void CheckAgainstTree(const json& report, const std::string& out) {
  const std::vector<TreeLine> lines = TreeLines(out);
  const json& nodes = report.at("nodes");
  ASSERT_EQ(nodes.size(), lines.size()) << out << report.dump(2);
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].text);
    EXPECT_EQ(Shown(nodes[i]), lines[i].text);
    EXPECT_EQ(nodes[i]["depth"].get<int>(), lines[i].depth);
    open.resize(static_cast<std::size_t>(lines[i].depth - 1));
    if (open.empty()) {
      EXPECT_TRUE(nodes[i]["parent"].is_null());
    } else {
      EXPECT_EQ(nodes[i]["parent"], json(open.back()));
    }
    open.push_back(i);
  }
}

std::size_t NodeIndex(const json& report, const std::string& shown) {
  const json& nodes = report.at("nodes");
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (Shown(nodes[i]) == shown) return i;
  }
  ADD_FAILURE() << "no node " << shown << " in " << report.dump(2);
  return nodes.size();
}

std::string Result(const json& report, const std::string& shown) {
  return report["nodes"][NodeIndex(report, shown)]["result"].get<std::string>();
}

// The error that the component layer gives when `action` fails: what the
// report must say of the same failure in a run.
ibx::EIBError LayerError(const std::function<void()>& action) {
  try {
    action();
  } catch (const ibx::EIBError& e) {
    return e;
  }
  ADD_FAILURE() << "the server took it";
  return ibx::EIBError("the server took it");
}

// The report's account of a server's error (a refused node, the run's
// error) against the layer's for the same failure; its SQLSTATE is the
// client library's, five digits or capital letters.
void ExpectSameError(const json& reported, const ibx::EIBError& layer) {
  EXPECT_EQ(reported["message"], json(layer.Lines())) << reported.dump(2);
  EXPECT_EQ(reported["sqlcode"], layer.SQLCode());
  EXPECT_EQ(reported["gdscode"], layer.IBErrorCode());
  EXPECT_EQ(reported["sqlstate"], layer.SQLState());
  const std::string state = reported.value("sqlstate", std::string());
  EXPECT_EQ(state.size(), 5u) << state;
  for (const char c : state) EXPECT_TRUE(std::isdigit(c) || std::isupper(c)) << state;
}

// The version strings of the way to `database`, from an attachment of the
// layer's own.
std::vector<std::string> ServerVersions(const std::string& database) {
  ibx::TIBDatabase attachment;
  attachment.DatabaseName = database;
  attachment.Open();
  return attachment.ServerVersions();
}

TEST(Report, SharedDependentHasAnEdgeFromEachParentInReportAndGraph) {
  const std::string db = ibtest::FixtureCopy("mdprune_report.sql", 3);
  const std::string report_path = ibtest::TempPath("shared.json");
  const std::string graph_path = ibtest::TempPath("shared.dot");
  const Outcome run = RunOn(db, {"-password", "secret", "-v", "A", "B", "-report",
                                 report_path, "-graph", graph_path});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const json report = json::parse(ReadAll(report_path));
  EXPECT_EQ(report["version"], 1);
  EXPECT_EQ(report["verdict"], "passed");
  EXPECT_EQ(report["exit_code"], 0);
  EXPECT_FALSE(report["dry_run"].get<bool>());
  const std::string command_line = report["command_line"].get<std::string>();
  EXPECT_EQ(command_line.find("secret"), std::string::npos) << command_line;
  EXPECT_NE(command_line.find("***"), std::string::npos) << command_line;
  const std::string engine = report["engine_version"].get<std::string>();
  EXPECT_FALSE(engine.empty());
  EXPECT_EQ(report["client_version"], ibx::TIBDatabase::ClientVersion());
  EXPECT_FALSE(ibx::TIBDatabase::ClientVersion().empty());
  // Embedded: the engine's version string alone, which holds its number.
  EXPECT_EQ(report["server_version"], json(ServerVersions(db)));
  ASSERT_EQ(report["server_version"].size(), 1u) << report.dump(2);
  EXPECT_NE(report["server_version"][0].get<std::string>().find(engine), std::string::npos)
      << report.dump(2);
  EXPECT_FALSE(report.contains("error")) << report.dump(2);
  CheckAgainstTree(report, run.out);

  const std::size_t a = NodeIndex(report, "A (v)");
  const std::size_t b = NodeIndex(report, "B (v)");
  const std::size_t both = NodeIndex(report, "BOTH_AB (v)");
  const std::size_t quoted = NodeIndex(report, "Q\"x\\y (v)");
  for (const std::size_t node : {a, b, both, quoted}) {
    EXPECT_EQ(report["nodes"][node]["result"], "dropped") << node;
  }
  // BOTH_AB has one line, under A, and an edge from each parent.
  std::set<std::pair<std::size_t, std::size_t>> edges;
  for (const json& edge : report["edges"]) edges.insert({edge[0].get<std::size_t>(), edge[1].get<std::size_t>()});
  EXPECT_EQ(report["nodes"][both]["parent"], json(a));
  EXPECT_EQ(edges.count({a, both}), 1u);
  EXPECT_EQ(edges.count({b, both}), 1u);
  EXPECT_EQ(edges.count({a, quoted}), 1u);
  EXPECT_EQ(edges.size(), 3u) << report.dump(2);

  const std::string graph = ReadAll(graph_path);
  for (const auto& edge : edges) {
    const std::string text =
        "n" + std::to_string(edge.first) + " -> n" + std::to_string(edge.second) + ";";
    EXPECT_NE(graph.find(text), std::string::npos) << text << "\n" << graph;
  }
  EXPECT_NE(graph.find("\"Q\\\"x\\\\y (v)\\ndropped\""), std::string::npos) << graph;
  const std::string svg = ibtest::TempPath("shared.svg");
  EXPECT_EQ(std::system(("'" MDPRUNE_DOT "' -Tsvg '" + graph_path + "' -o '" + svg + "'")
                            .c_str()),
            0)
      << graph;
  EXPECT_NE(ReadAll(svg).find("BOTH_AB (v)"), std::string::npos);
}

TEST(Report, DryRunSaysWouldBeDropped) {
  const std::string db = ibtest::FixtureCopy("mdprune_report.sql", 3);
  const std::string report_path = ibtest::TempPath("dry.json");
  const std::string graph_path = ibtest::TempPath("dry.dot");
  const Outcome run =
      RunOn(db, {"-dryrun", "-v", "A", "-report", report_path, "-graph", graph_path});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const json report = json::parse(ReadAll(report_path));
  EXPECT_EQ(report["verdict"], "dry run would commit");
  EXPECT_TRUE(report["dry_run"].get<bool>());
  CheckAgainstTree(report, run.out);
  for (const json& node : report["nodes"]) EXPECT_EQ(node["result"], "would be dropped");
  EXPECT_EQ(report["results"]["would be dropped"], report["nodes"].size()) << report.dump(2);
  EXPECT_FALSE(report["results"].contains("dropped")) << report.dump(2);
  EXPECT_EQ(Catalog(db, kViews), (std::vector<std::string>{"A", "B", "BASE2", "BOTH_AB", "G1_FREE", "G2_GUARD", "Q\"x\\y"}));
  EXPECT_EQ(std::system(("'" MDPRUNE_DOT "' -Tsvg -o /dev/null '" + graph_path + "'").c_str()),
            0);
}

// A drop that a DDL trigger refuses keeps its view (the run passes); a
// commit that a commit trigger refuses fails the run, whose report is still
// written.
TEST(Report, RefusedDropAndRefusedCommit) {
  const std::string db = ibtest::FixtureCopy("mdprune_db_triggers.sql", 1);
  const std::string guard_path = ibtest::TempPath("guard.json");
  const Outcome guard = RunOn(db, {"-v", "V_GUARD", "-report", guard_path});
  ASSERT_EQ(guard.exit_code, 0) << guard.out;
  const json refused = json::parse(ReadAll(guard_path));
  ASSERT_EQ(refused["nodes"].size(), 1u) << refused.dump(2);
  const json& node = refused["nodes"][0];
  EXPECT_EQ(node["result"], "refused");
  EXPECT_NE(node["message"].dump().find("views may not be dropped"), std::string::npos)
      << node.dump(2);
  EXPECT_NE(node["gdscode"].get<long>(), 0);
  // The same refusal, of a copy of the database, through the layer.
  const ibx::TestConnection same(ibtest::FixtureCopy("mdprune_db_triggers.sql", 1));
  ExpectSameError(node, LayerError([&] { same.Statement("drop view V_GUARD")->ExecImmediate(); }));
  EXPECT_FALSE(refused.contains("error")) << refused.dump(2);
  EXPECT_EQ(refused["results"],
            json::parse(R"({"dropped": 0, "restored": 0, "kept": 0, "refused": 1,
                            "unfinished": 0})"));

  const std::string keep_path = ibtest::TempPath("keep.json");
  const Outcome keep = RunOn(db, {"-p", "KEEP_ME", "-report", keep_path});
  ASSERT_EQ(keep.exit_code, 2) << keep.out;
  const json failed = json::parse(ReadAll(keep_path));
  EXPECT_EQ(failed["verdict"], "failed");
  EXPECT_EQ(failed["exit_code"], 2);
  CheckAgainstTree(failed, keep.out);
  EXPECT_EQ(Result(failed, "KEEP_ME (p)"), "dropped");
  EXPECT_EQ(failed["results"]["dropped"], failed["nodes"].size()) << failed.dump(2);
  EXPECT_EQ(Catalog(db, kProcedures), std::vector<std::string>{"KEEP_ME"});
}

// A run that the server's error ends (exit code 2) reports the error as the
// layer has it for the same failure, whether before the attach or at the
// commit; the server's versions only once attached.
TEST(Report, ARunThatTheServerEndsReportsTheError) {
  const std::string missing = ibtest::TempPath("missing.fdb");
  const struct {
    const char* what;
    std::string database;
    std::vector<std::string> args;
    std::function<void()> same;
    bool attached;
  } cases[] = {
      {"the attach", missing, {"-v", "A"},
       [&] {
         ibx::TIBDatabase database;
         database.DatabaseName = missing;
         database.Open();
       },
       false},
      {"the commit", ibtest::FixtureCopy("mdprune_db_triggers.sql", 1), {"-p", "KEEP_ME"},
       [] {
         const ibx::TestConnection connection(
             ibtest::FixtureCopy("mdprune_db_triggers.sql", 1));
         connection.Statement("drop procedure KEEP_ME")->ExecImmediate();
         connection.transaction->Commit();
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = ibtest::TempPath(std::string("ended-") + c.what + ".json");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"-report", path});
    const Outcome run = RunOn(c.database, args);
    ASSERT_EQ(run.exit_code, 2) << run.out;
    const json report = json::parse(ReadAll(path));
    EXPECT_EQ(report["verdict"], "failed");
    ASSERT_TRUE(report.contains("error")) << report.dump(2);
    ExpectSameError(report["error"], LayerError(c.same));
    EXPECT_EQ(report["client_version"], ibx::TIBDatabase::ClientVersion());
    EXPECT_EQ(report.contains("server_version"), c.attached) << report.dump(2);
    EXPECT_EQ(report.contains("engine_version"), c.attached) << report.dump(2);
  }
  // An error of mdprune's own is no server's: none is reported.
  const std::string own = ibtest::TempPath("ended-own.json");
  const Outcome run = RunOn(ibtest::FixtureCopy("mdprune_report.sql", 3),
                            {"-wait", "soon", "-v", "A", "-report", own});
  ASSERT_EQ(run.exit_code, 2) << run.out;
  EXPECT_FALSE(json::parse(ReadAll(own)).contains("error")) << ReadAll(own);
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

// The console's lines after the tree of `out`: for a dry run, what it
// printed for its answer, the last line included.
std::vector<std::string> AfterTheTree(const std::string& out) {
  const std::vector<std::string> lines = ConsoleLines(out);
  const std::size_t tree = TreeLines(out).size() + 1;
  if (lines.size() < tree) return {};
  return std::vector<std::string>(lines.begin() + static_cast<long>(tree), lines.end());
}

// The report's dry_run_refusal as the console would show it: its message
// lines, then its last line.
std::vector<std::string> RefusalLines(const json& refusal) {
  std::vector<std::string> lines = refusal.at("message").get<std::vector<std::string>>();
  lines.push_back(refusal.at("last_line").get<std::string>());
  return lines;
}

// A SQLSTATE as the client library makes it: five digits or capital letters.
void ExpectSqlState(const json& reported) {
  const std::string state = reported.value("sqlstate", std::string());
  EXPECT_EQ(state.size(), 5u) << reported.dump(2);
  for (const char c : state) EXPECT_TRUE(std::isdigit(c) || std::isupper(c)) << state;
}

// A dry run whose prepare a commit trigger refuses: the report's
// dry_run_refusal holds every line the console printed after the tree, the
// last one apart, and the codes that the layer gives for the prepare of the
// same drops. A dry run that would commit has none.
TEST(Report, ADryRunThatWouldNotCommitReportsWhy) {
  const struct {
    const char* what;
    std::vector<std::string> args;
    // The run's drop statements, in its order, for the layer's prepare;
    // none where the dry run would commit.
    std::vector<std::string> same;
  } cases[] = {
      {"a commit trigger that the run keeps", {"-p", "keep_me", "-v", "v_free"},
       {"drop procedure KEEP_ME", "drop view V_FREE"}},
      {"a commit trigger that the run drops", {"-x", "e_bad"},
       {"drop trigger TC_CHECK", "drop exception E_BAD"}},
      {"a dry run that would commit", {"-v", "v_free"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string db = ibtest::FixtureCopy("mdprune_db_triggers.sql", 1);
    const std::string path = ibtest::TempPath(std::string("refusal-") + c.what + ".json");
    std::vector<std::string> args = {"-dryrun", "-report", path};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Outcome run = RunOn(db, args);
    const json report = json::parse(ReadAll(path));
    CheckAgainstTree(report, run.out);
    EXPECT_FALSE(report.contains("error")) << report.dump(2);
    if (c.same.empty()) {
      EXPECT_EQ(run.exit_code, 0) << run.out;
      EXPECT_EQ(report["verdict"], "dry run would commit");
      EXPECT_FALSE(report.contains("dry_run_refusal")) << report.dump(2);
      continue;
    }
    EXPECT_EQ(run.exit_code, 2) << run.out;
    EXPECT_EQ(report["verdict"], "dry run would not commit");
    EXPECT_EQ(report["exit_code"], 2);
    ASSERT_TRUE(report.contains("dry_run_refusal")) << report.dump(2);
    const json& refusal = report["dry_run_refusal"];
    EXPECT_EQ(RefusalLines(refusal), AfterTheTree(run.out)) << run.out << refusal.dump(2);
    EXPECT_EQ(ConsoleLines(run.out).back(), refusal["last_line"]);

    const ibx::TestConnection same(ibtest::FixtureCopy("mdprune_db_triggers.sql", 1));
    const ibx::EIBError layer = LayerError([&] {
      for (const std::string& statement : c.same) same.Statement(statement)->ExecImmediate();
      same.transaction->Prepare();
    });
    same.transaction->Rollback();
    EXPECT_EQ(refusal["sqlcode"], layer.SQLCode());
    EXPECT_EQ(refusal["gdscode"], layer.IBErrorCode());
    EXPECT_NE(layer.IBErrorCode(), 0);
    EXPECT_EQ(refusal["sqlstate"], layer.SQLState());
    ExpectSqlState(refusal);
    // The server's lines first, then the commit trigger's line.
    const std::vector<std::string> message = refusal["message"].get<std::vector<std::string>>();
    ASSERT_EQ(message.size(), layer.Lines().size() + 1) << refusal.dump(2);
    EXPECT_EQ(std::vector<std::string>(message.begin(), message.end() - 1), layer.Lines());
    EXPECT_EQ(message.back().rfind("the commit failed in the database trigger ", 0), 0u)
        << message.back();
  }
}

// Through the server, the run's connection shut down by another attachment
// at the dry run's end: before the prepare (no answer, nothing prepared)
// and after it (the transaction left in limbo, then rolled back with the
// gfix command that the last line names). The report carries the lines
// of the lost connection, their codes, and the last line.
TEST(Report, ADryRunThatCannotTellReportsItsLastLine) {
  const struct {
    DryRunStage stage;
    std::string last_line_begins;
  } cases[] = {
      {DryRunStage::kBeforePrepare,
       "dry run: nothing was changed; the run ended before the server answered"},
      {DryRunStage::kAfterPrepare, "dry run: the prepared transaction "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last_line_begins);
    ibtest::TestServer& server = ibtest::TestServer::Instance();
    const std::string db = server.Dsn(server.NewDatabase("mdprune.sql"));
    const std::string user = server.User();
    const std::string password = server.Password();
    const std::string path =
        ibtest::TempPath("cannot-tell-" + std::to_string(static_cast<int>(c.stage)) + ".json");
    RunSettings settings = ReadCommandLine({"-dryrun", "-database", db, "-user", user,
                                            "-password", password, "-v", "v2", "-report",
                                            path});
    settings.password_file = ibtest::TempPath("no-password-file");
    settings.dry_run_hook = [&](DryRunStage at) {
      if (at != c.stage) return;
      ibtest::Isql(db, "delete from mon$attachments "
                       "where mon$attachment_id <> current_connection; commit;",
                   1, user, password);
    };
    std::ostringstream out;
    EXPECT_EQ(mdprune::Run(settings, out), 2);
    const json report = json::parse(ReadAll(path));
    EXPECT_EQ(report["verdict"], "dry run would not commit");
    ASSERT_TRUE(report.contains("dry_run_refusal")) << out.str() << report.dump(2);
    const json& refusal = report["dry_run_refusal"];
    const std::string last_line = refusal["last_line"].get<std::string>();
    EXPECT_EQ(last_line.rfind(c.last_line_begins, 0), 0u) << last_line;
    EXPECT_EQ(ConsoleLines(out.str()).back(), last_line);
    EXPECT_EQ(RefusalLines(refusal), AfterTheTree(out.str())) << out.str() << refusal.dump(2);
    EXPECT_FALSE(refusal["message"].empty()) << refusal.dump(2);
    EXPECT_NE(refusal.value("gdscode", 0L), 0) << refusal.dump(2);
    ExpectSqlState(refusal);
    if (c.stage == DryRunStage::kAfterPrepare) {
      const std::string marker = "roll it back with gfix -rollback ";
      const std::size_t at = last_line.find(marker);
      ASSERT_NE(at, std::string::npos) << last_line;
      const std::string number =
          last_line.substr(at + marker.size(), last_line.find(' ', at + marker.size()) -
                                                   at - marker.size());
      ibtest::ProgramResult gfix =
          ibtest::RunProgram(MDPRUNE_GFIX,
                             {"-rollback", number, "-user", user, "-password", password, db},
                             ibtest::ServerEngineEnvironment());
      EXPECT_EQ(gfix.exit_code, 0) << gfix.out << gfix.err;
    }
    EXPECT_EQ(ibtest::LimboTransactions(db, user, password), "");
  }
}

// A dry run that an error ends before the server is asked keeps the
// error's lines and the last line that says so.
TEST(Report, ADryRunEndedEarlyReportsTheError) {
  const std::string missing = ibtest::TempPath("missing-dry.fdb");
  const std::string path = ibtest::TempPath("ended-dry.json");
  const Outcome run = RunOn(missing, {"-dryrun", "-v", "A", "-report", path});
  ASSERT_EQ(run.exit_code, 2) << run.out;
  const json report = json::parse(ReadAll(path));
  EXPECT_EQ(report["verdict"], "dry run would not commit");
  ASSERT_TRUE(report.contains("error")) << report.dump(2);
  ASSERT_TRUE(report.contains("dry_run_refusal")) << report.dump(2);
  const json& refusal = report["dry_run_refusal"];
  EXPECT_EQ(refusal["message"], report["error"]["message"]);
  for (const char* code : {"sqlcode", "gdscode", "sqlstate"}) {
    EXPECT_EQ(refusal[code], report["error"][code]) << code;
  }
  EXPECT_EQ(RefusalLines(refusal), ConsoleLines(run.out)) << run.out;
  EXPECT_EQ(refusal["last_line"],
            "dry run: nothing was changed; the run ended before the server was asked");
}

// An object kept by a dependent that stays: "kept", with why; what was
// dropped for it before is "restored".
TEST(Report, KeptNamesTheDependentThatKeepsIt) {
  const std::string db = ibtest::FixtureCopy("mdprune_report.sql", 3);
  const std::string path = ibtest::TempPath("kept.json");
  const Outcome run = RunOn(db, {"-v", "BASE2", "-report", path});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const json report = json::parse(ReadAll(path));
  CheckAgainstTree(report, run.out);
  EXPECT_EQ(Result(report, "BASE2 (v)"), "kept") << run.out;
  EXPECT_EQ(report["nodes"][NodeIndex(report, "BASE2 (v)")]["why"],
            "G2_GUARD (v) depends on it");
  EXPECT_EQ(Result(report, "G1_FREE (v)"), "restored") << run.out;
  EXPECT_EQ(Result(report, "G2_GUARD (v)"), "refused") << run.out;
}

// An existing file ends the run before anything is dropped, and keeps
// what it holds.
TEST(Report, ExistingFileIsRefusedBeforeAnythingIsDropped) {
  for (const std::string option : {"-report", "-graph"}) {
    SCOPED_TRACE(option);
    const std::string db = ibtest::FixtureCopy("mdprune_report.sql", 3);
    const std::string path = ibtest::TempPath("there" + option.substr(1));
    std::ofstream(path) << "mine";
    const Outcome run = RunOn(db, {"-v", "A", option, path});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.out.find("exists already"), std::string::npos) << run.out;
    EXPECT_EQ(ReadAll(path), "mine");
    EXPECT_EQ(Catalog(db, kViews),
              (std::vector<std::string>{"A", "B", "BASE2", "BOTH_AB", "G1_FREE", "G2_GUARD", "Q\"x\\y"}));
  }
}

// A name whose bytes are not UTF-8 is reported with each such byte as the
// character of its value; the report stays valid JSON.
TEST(Report, ANameThatIsNotUtf8IsReportedByItsBytes) {
  const std::string db = ibtest::FixtureCopy("mdprune_utf8.sql", 3);
  const std::string path = ibtest::TempPath("not-utf8.json");
  const Outcome run = RunOn(db, {"-v", "V_\xff", "-report", path});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const json report = json::parse(ReadAll(path));
  ASSERT_EQ(report["nodes"].size(), 1u) << report.dump(2);
  EXPECT_EQ(report["nodes"][0]["name"], "V_\xC3\xBF");
  EXPECT_EQ(report["nodes"][0]["result"], "kept");
  EXPECT_EQ(report["nodes"][0]["why"],
            "cannot drop view \"V_\xC3\xBF\": the name is not valid UTF-8");
}

TEST(Report, BytesThatAreNoUtf8AreTakenAsLatin1) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},
      {"a\xC3", "a\xC3\x83"},
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AsUtf8(c.first), c.second) << c.first;
    EXPECT_NO_THROW(json(AsUtf8(c.first)).dump()) << c.first;
  }
}

}  // namespace
}  // namespace mdprune
