// What -report and -graph write: the run's report as JSON, the drop tree as
// a Graphviz DOT graph.

#ifndef MDPRUNE_REPORT_RUN_REPORT_H_
#define MDPRUNE_REPORT_RUN_REPORT_H_

#include <string>

#include "report/drop_record.h"

namespace mdprune {

struct ApplyOutcome;

// What the report says of the run besides its tree.
struct RunFacts {
  std::string command_line;  // password masked
  // The engine's version, as rdb$get_context('SYSTEM', 'ENGINE_VERSION')
  // gives it; empty when the run did not come to ask.
  std::string engine_version;
  bool dry_run = false;
  int exit_code = 0;
};

// The run's verdict: "passed", "failed", "dry run would commit", "dry run
// would not commit", or "exit N" for another exit code.
std::string Verdict(const RunFacts& facts);

// The report (see README.md, "The report"), version 1; with `apply` (a
// run of -apply; null for any other) its `apply` object.
std::string ReportJson(const RunFacts& facts, const DropRecord& record,
                       const ApplyOutcome* apply = nullptr);

// The drop tree as a DOT digraph: a node for each tree line, an edge from
// each object to each dependent it reached, drawn by what became of it.
std::string DropGraph(const RunFacts& facts, const DropRecord& record);

}  // namespace mdprune

#endif  // MDPRUNE_REPORT_RUN_REPORT_H_
