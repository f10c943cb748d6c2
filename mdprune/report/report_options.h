// -report and -graph in a run: their files made before the attach, the tree
// recorded while the engine drops, both written at the run's end.

#ifndef MDPRUNE_REPORT_REPORT_OPTIONS_H_
#define MDPRUNE_REPORT_REPORT_OPTIONS_H_

#include <memory>
#include <optional>

#include "EIBError.h"
#include "TIBSQL.h"
#include "apply/apply_outcome.h"
#include "command_line/console.h"
#include "command_line/settings.h"
#include "dry_run/dry_run_refusal.h"
#include "report/drop_record.h"
#include "report/report_file.h"
#include "report/run_report.h"

namespace mdprune {

// The report options of one run; `settings` must outlive it. Does nothing
// for an option that was not given.
class RunReport {
 public:
  explicit RunReport(const RunSettings& settings);

  // Makes the options' files (see ReportFile), before anything is
  // attached. Throws ReportFileError; a file that cannot be made is not
  // written at the end either.
  void OpenFiles();

  // Reads what the report says of the server, once attached. A failure is
  // absorbed: the report then leaves the versions out.
  void Attached(ibx::TIBSQL& main);

  // The server's error (or the client library's) that ends the run, for
  // the report; one of the layer's own, without an error code, is left out.
  void Failed(const ibx::EIBError& error);

  // Why the dry run's end said no (DryRun::Reasons), for the report's
  // `dry_run_refusal`; a copy is kept.
  void DryRunRefused(const DryRunRefusal& refusal);
  // The same for a dry run that an error ended before its end (see
  // DryRun::EndedEarly): the codes are those of the error that Failed
  // noted, if any. It takes the place of what DryRunRefused gave.
  void DryRunEndedEarly(DryRunRefusal refusal);

  // The listener to give the engine: the record, which passes the script's
  // calls on to `script` (null for none), or `script` itself without
  // either option.
  DropListener* Listener(DropListener* script);

  // What -apply did, for the report's `apply` object; a copy is kept. A
  // run of -apply that never calls it writes the object with the change
  // file alone (it ended before the drops).
  void Applied(const ApplyOutcome& outcome);

  // Writes the files with the run's `exit_code` and the client library's
  // version, and returns it; 2 when a file cannot be written, which a
  // console line says.
  int Finish(int exit_code, Console& console);

 private:
  const RunSettings& settings_;
  std::unique_ptr<ReportFile> report_file_;
  std::unique_ptr<ReportFile> graph_file_;
  DropRecord record_;
  RunFacts facts_;
  // Set for a run of -apply.
  std::optional<ApplyOutcome> apply_;
};

}  // namespace mdprune

#endif  // MDPRUNE_REPORT_REPORT_OPTIONS_H_
