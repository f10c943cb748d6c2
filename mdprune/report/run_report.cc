// The report's JSON and the graph's DOT text.

#include "report/run_report.h"

#include <nlohmann/json.hpp>

#include "report/apply_report.h"
#include "report/report_file.h"

namespace mdprune {
namespace {

const char* ResultName(const TreeNode& node, bool dry_run) {
  switch (node.result) {
    case TreeNode::Result::kDropped:
      return dry_run ? "would be dropped" : "dropped";
    case TreeNode::Result::kRestored:
      return "restored";
    case TreeNode::Result::kKept:
      return "kept";
    case TreeNode::Result::kRefused:
      return "refused";
    case TreeNode::Result::kInProgress:
      break;
  }
  // The run ended inside the node's call.
  return "unfinished";
}

// A DOT identifier in double quotes: quotes and backslashes escaped, line
// ends written as \n (DOT reads "\n" in a label as a line end).
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : AsUtf8(text)) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out + "\"";
}

const char* Style(const TreeNode& node) {
  switch (node.result) {
    case TreeNode::Result::kDropped:
      return "style=filled, fillcolor=\"#f4b6b6\"";
    case TreeNode::Result::kRestored:
      return "style=\"filled,dashed\", fillcolor=\"#fbe3a6\"";
    case TreeNode::Result::kKept:
      return "style=filled, fillcolor=\"#bfe3bf\"";
    case TreeNode::Result::kRefused:
      return "style=\"filled,bold\", color=red, fillcolor=\"#ffffff\"";
    case TreeNode::Result::kInProgress:
      break;
  }
  return "style=dotted";
}

}  // namespace

std::string Verdict(const RunFacts& facts) {
  if (facts.exit_code == 0) return facts.dry_run ? "dry run would commit" : "passed";
  if (facts.exit_code == 2) return facts.dry_run ? "dry run would not commit" : "failed";
  return "exit " + std::to_string(facts.exit_code);
}

std::string ReportJson(const RunFacts& facts, const DropRecord& record,
                       const ApplyOutcome* apply) {
  nlohmann::ordered_json report;
  report["version"] = 1;
  report["command_line"] = AsUtf8(facts.command_line);
  if (!facts.engine_version.empty()) report["engine_version"] = facts.engine_version;
  if (!facts.client_version.empty()) report["client_version"] = AsUtf8(facts.client_version);
  if (!facts.server_version.empty()) {
    nlohmann::ordered_json versions = nlohmann::ordered_json::array();
    for (const std::string& version : facts.server_version) versions.push_back(AsUtf8(version));
    report["server_version"] = std::move(versions);
  }
  report["dry_run"] = facts.dry_run;
  nlohmann::ordered_json nodes = nlohmann::ordered_json::array();
  for (const TreeNode& node : record.Nodes()) {
    nlohmann::ordered_json entry;
    entry["kind"] = KindTag(node.kind);
    entry["kind_name"] = KindNoun(node.kind);
    if (!node.name.table.empty()) entry["table"] = AsUtf8(node.name.table);
    entry["name"] = AsUtf8(node.name.name);
    entry["depth"] = node.depth;
    entry["parent"] = node.parent ? nlohmann::ordered_json(*node.parent) : nullptr;
    entry["result"] = ResultName(node, facts.dry_run);
    if (!node.why.empty()) entry["why"] = AsUtf8(node.why);
    if (node.result == TreeNode::Result::kRefused) {
      entry["message"] = Lines(node.message);
      entry["sqlcode"] = node.sql_code;
      entry["gdscode"] = node.error_code;
      entry["sqlstate"] = node.sql_state;
    }
    nodes.push_back(std::move(entry));
  }
  report["nodes"] = std::move(nodes);
  // How many nodes ended each way, every result named even when none did,
  // so that a pipeline's gate reads one number (a refused drop leaves the
  // exit code at 0).
  nlohmann::ordered_json results;
  for (const TreeNode::Result result :
       {TreeNode::Result::kDropped, TreeNode::Result::kRestored, TreeNode::Result::kKept,
        TreeNode::Result::kRefused, TreeNode::Result::kInProgress}) {
    TreeNode counted;
    counted.result = result;
    results[ResultName(counted, facts.dry_run)] = 0;
  }
  for (const TreeNode& node : record.Nodes()) {
    results[ResultName(node, facts.dry_run)] =
        results[ResultName(node, facts.dry_run)].get<int>() + 1;
  }
  report["results"] = std::move(results);
  nlohmann::ordered_json edges = nlohmann::ordered_json::array();
  for (const auto& edge : record.Edges()) edges.push_back({edge.first, edge.second});
  report["edges"] = std::move(edges);
  if (apply != nullptr) report["apply"] = ApplyJson(*apply);
  if (facts.error) {
    report["error"] = {{"message", Lines(facts.error->message)},
                       {"sqlcode", facts.error->sql_code},
                       {"gdscode", facts.error->error_code},
                       {"sqlstate", facts.error->sql_state}};
  }
  if (facts.dry_run_refusal) {
    const DryRunRefusal& refusal = *facts.dry_run_refusal;
    nlohmann::ordered_json entry;
    entry["message"] = Lines(refusal.message);
    // Codes only where an error said no: the catalog checks' lines, and a
    // last line alone, have none.
    if (refusal.has_error) {
      entry["sqlcode"] = refusal.sql_code;
      entry["gdscode"] = refusal.error_code;
      entry["sqlstate"] = refusal.sql_state;
    }
    entry["last_line"] = AsUtf8(refusal.last_line);
    report["dry_run_refusal"] = std::move(entry);
  }
  report["verdict"] = Verdict(facts);
  report["exit_code"] = facts.exit_code;
  return report.dump(2) + "\n";
}

std::string DropGraph(const RunFacts& facts, const DropRecord& record) {
  std::string out = "digraph drops {\n  label=" + Quoted(facts.command_line + "\n" +
                                                        Verdict(facts)) +
                    ";\n  node [shape=box];\n";
  const std::vector<TreeNode>& nodes = record.Nodes();
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const TreeNode& node = nodes[i];
    out += "  n" + std::to_string(i) + " [label=" +
           Quoted(node.name.Shown() + " " + KindTag(node.kind) + "\n" +
                  ResultName(node, facts.dry_run)) +
           ", " + Style(node) + "];\n";
  }
  for (const auto& edge : record.Edges()) {
    out += "  n" + std::to_string(edge.first) + " -> n" + std::to_string(edge.second) + ";\n";
  }
  return out + "}\n";
}

}  // namespace mdprune
