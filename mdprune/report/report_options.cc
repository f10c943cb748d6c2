// The report options' part of a run.

#include "report/report_options.h"

#include <exception>
#include <utility>

#include "EIBError.h"
#include "TIBDatabase.h"
#include "TIBTransaction.h"

namespace mdprune {

RunReport::RunReport(const RunSettings& settings) : settings_(settings), record_(nullptr) {
  facts_.command_line = settings.command_line;
  facts_.dry_run = settings.dry_run;
  if (settings.apply_given) {
    apply_.emplace();
    apply_->change_file = settings.apply_file;
  }
}

void RunReport::OpenFiles() {
  if (settings_.report_given) {
    report_file_ = std::make_unique<ReportFile>("-report", settings_.report_file);
  }
  if (settings_.graph_given) {
    graph_file_ = std::make_unique<ReportFile>("-graph", settings_.graph_file);
  }
}

void RunReport::Attached(ibx::TIBSQL& main) {
  if (!report_file_) return;
  try {
    facts_.server_version = main.Database()->ServerVersions();
  } catch (const ibx::EIBError&) {
  }
  try {
    // A query of its own, in a transaction of its own: the run's has not
    // begun yet.
    ibx::TIBTransaction transaction;
    transaction.SetDefaultDatabase(main.Database());
    transaction.StartTransaction();
    ibx::TIBSQL sql;
    sql.SetDatabase(main.Database());
    sql.SetTransaction(&transaction);
    sql.SQL.Add("select rdb$get_context('SYSTEM', 'ENGINE_VERSION') from rdb$database");
    sql.ExecQuery();
    if (!sql.Eof()) facts_.engine_version = sql.Fields(0).AsString();
    sql.Close();
    transaction.Rollback();
  } catch (const ibx::EIBError&) {
  }
}

void RunReport::Failed(const ibx::EIBError& error) {
  // The layer's own errors (no code) are none of the server's.
  if (error.IBErrorCode() == 0) return;
  facts_.error =
      RunError{error.Lines(), error.SQLCode(), error.IBErrorCode(), error.SQLState()};
}

void RunReport::DryRunRefused(const DryRunRefusal& refusal) { facts_.dry_run_refusal = refusal; }

void RunReport::DryRunEndedEarly(DryRunRefusal refusal) {
  if (facts_.error && !refusal.has_error) {
    refusal.has_error = true;
    refusal.sql_code = facts_.error->sql_code;
    refusal.error_code = facts_.error->error_code;
    refusal.sql_state = facts_.error->sql_state;
  }
  facts_.dry_run_refusal = std::move(refusal);
}

DropListener* RunReport::Listener(DropListener* script) {
  if (!report_file_ && !graph_file_) return script;
  record_ = DropRecord(script);
  return &record_;
}

void RunReport::Applied(const ApplyOutcome& outcome) {
  if (apply_) *apply_ = outcome;
}

int RunReport::Finish(int exit_code, Console& console) {
  facts_.exit_code = exit_code;
  // Asked at the end, so that a run that ended before the attach (a login
  // refused) names the library that answered it too.
  if (report_file_) facts_.client_version = ibx::TIBDatabase::ClientVersion();
  try {
    if (report_file_) report_file_->Write(ReportJson(facts_, record_, apply_ ? &*apply_ : nullptr));
    if (graph_file_) graph_file_->Write(DropGraph(facts_, record_));
  } catch (const std::exception& e) {
    // A file that cannot be written, or a text that cannot be made: either
    // way the run's outcome is not on disk.
    console.TryLine(e.what());
    return 2;
  }
  return exit_code;
}

}  // namespace mdprune
