// What -report and -graph write: the run's report as JSON, the drop tree as
// a Graphviz DOT graph.

#ifndef MDPRUNE_REPORT_RUN_REPORT_H_
#define MDPRUNE_REPORT_RUN_REPORT_H_

#include <optional>
#include <string>
#include <vector>

#include "dry_run/dry_run_refusal.h"
#include "report/drop_record.h"

namespace mdprune {

struct ApplyOutcome;

// The server's error (or the client library's) that ended a run.
struct RunError {
  std::vector<std::string> message;  // the library's lines
  long sql_code = 0;
  long error_code = 0;
  std::string sql_state;  // empty when the library cannot tell it
};

// What the report says of the run besides its tree.
struct RunFacts {
  std::string command_line;  // password masked
  // The engine's version, as rdb$get_context('SYSTEM', 'ENGINE_VERSION')
  // gives it; empty when the run did not come to ask.
  std::string engine_version;
  // The client library's version; empty when it does not tell it.
  std::string client_version;
  // The version strings of the way to the database, one for each hop
  // (TIBDatabase::ServerVersions); none when the run did not come to ask.
  std::vector<std::string> server_version;
  // The error that ended the run, when the server or the client library
  // gave it.
  std::optional<RunError> error;
  // Why a dry run did not say that the server would commit: set only for a
  // dry run that would not commit or could not tell.
  std::optional<DryRunRefusal> dry_run_refusal;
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
