// The report's `apply` object, and the message lines that every part of the
// report writes alike.

#include "report/apply_report.h"

#include <string>
#include <utility>
#include <vector>

#include "report/report_file.h"

namespace mdprune {
nlohmann::ordered_json Lines(const std::vector<std::string>& lines) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const std::string& line : lines) array.push_back(AsUtf8(line));
  return array;
}

nlohmann::ordered_json ApplyJson(const ApplyOutcome& outcome) {
  nlohmann::ordered_json apply;
  apply["change_file"] = AsUtf8(outcome.change_file);
  nlohmann::ordered_json steps = nlohmann::ordered_json::array();
  for (const ApplyStep& step : outcome.steps) {
    nlohmann::ordered_json entry;
    entry["name"] = step.name;
    entry["result"] = step.result;
    if (step.line != 0) entry["line"] = step.line;
    // A step that passed or was not taken has nothing to say.
    if (!step.message.empty()) entry["message"] = Lines(step.message);
    steps.push_back(std::move(entry));
  }
  apply["steps"] = std::move(steps);
  nlohmann::ordered_json dependents = nlohmann::ordered_json::array();
  for (const ApplyDependent& dependent : outcome.dependents) {
    nlohmann::ordered_json entry;
    entry["kind"] = KindTag(dependent.kind);
    entry["kind_name"] = KindNoun(dependent.kind);
    if (!dependent.name.table.empty()) entry["table"] = AsUtf8(dependent.name.table);
    entry["name"] = AsUtf8(dependent.name.name);
    entry["verdict"] = dependent.verdict;
    if (!dependent.message.empty()) entry["message"] = Lines(dependent.message);
    dependents.push_back(std::move(entry));
  }
  apply["dependents"] = std::move(dependents);
  return apply;
}

}  // namespace mdprune
