// The report's `apply` object: what -apply did, step by step, and what
// became of each object it dropped.

#ifndef MDPRUNE_REPORT_APPLY_REPORT_H_
#define MDPRUNE_REPORT_APPLY_REPORT_H_

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "apply/apply_outcome.h"

namespace mdprune {

// A message's lines as the report writes them: an array of UTF-8 strings
// (see AsUtf8). Never throws but for memory.
nlohmann::ordered_json Lines(const std::vector<std::string>& lines);

// `outcome` as the report writes it (see README.md, "The report"): names
// and messages made UTF-8 as everywhere in the report. Never throws but
// for memory.
nlohmann::ordered_json ApplyJson(const ApplyOutcome& outcome);

}  // namespace mdprune

#endif  // MDPRUNE_REPORT_APPLY_REPORT_H_
