// A dry run's end: index drops put back, prepare and rollback, limbo asked.

#include "dry_run/dry_run.h"

#include <algorithm>
#include <utility>

#include "EIBError.h"
#include "IBErrorCodes.h"
#include "TIBDatabase.h"
#include "TIBTransaction.h"
#include "engine/stack.h"

namespace mdprune {
namespace {

const char kStart[] = "MDPRUNE_DRY_RUN";

// True when the connection to the server was lost: the server gave no
// answer, neither a yes nor a no.
bool ConnectionLost(const ibx::EIBError& error) {
  for (long code : {ibx::codes::network_error, ibx::codes::net_read_err,
                    ibx::codes::net_write_err, ibx::codes::lost_db_connection,
                    ibx::codes::conn_lost, ibx::codes::att_shutdown}) {
    if (error.HasErrorCode(code)) return true;
  }
  return false;
}

}  // namespace

const char DryRun::kEndedEarly[] =
    "dry run: nothing was changed; the run ended before the server was asked";

DryRun::DryRun(ibx::TIBSQL& main, const NameRules& names, Console& console,
               std::function<void(DryRunStage)> hook)
    : main_(main),
      console_(console),
      hook_(std::move(hook)),
      checks_(main, names) {
  sql_.SetDatabase(main.Database());
  sql_.SetTransaction(main.Transaction());
  Execute(std::string("savepoint ") + kStart);
}

DryRunRefusal DryRun::EndedEarly(const std::vector<std::string>& message) {
  DryRunRefusal refusal;
  refusal.message = message;
  refusal.last_line = kEndedEarly;
  return refusal;
}

void DryRun::Say(const std::string& line) {
  console_.Line(line);
  said_.message.push_back(line);
}

void DryRun::Say(const ibx::EIBError& error) {
  console_.Message(error);
  for (const std::string& line : MessageLines(error)) said_.message.push_back(line);
  // The layer's own errors have no code: none of the server's.
  if (said_.has_error || error.IBErrorCode() == 0) return;
  said_.has_error = true;
  said_.sql_code = error.SQLCode();
  said_.error_code = error.IBErrorCode();
  said_.sql_state = error.SQLState();
}

int DryRun::End(const std::string& line, int exit_code) {
  console_.Line(line);
  said_.last_line = line;
  said_no_ = exit_code != 0;
  return exit_code;
}

void DryRun::Execute(const std::string& text) {
  sql_.SQL.Clear();
  sql_.SQL.Add(text);
  sql_.ExecImmediate();
}

DryRun::Limbo DryRun::LimboState(long long number) {
  auto listed = [number](const ibx::TIBDatabase& database) {
    const std::vector<long long> limbo = database.LimboTransactions();
    return std::find(limbo.begin(), limbo.end(), number) != limbo.end() ? Limbo::kLeft
                                                                         : Limbo::kNotLeft;
  };
  const ibx::TIBDatabase& main = *main_.Database();
  try {
    return listed(main);
  } catch (const ibx::EIBError&) {
    // The run's connection is lost: another one may still reach the server.
  }
  try {
    ibx::TIBDatabase again;
    again.DatabaseName = main.DatabaseName;
    again.Params = main.Params;
    again.LoginPrompt = false;
    again.SQLDialect = main.SQLDialect;
    again.Open();
    return listed(again);
  } catch (const ibx::EIBError&) {
    return Limbo::kUnknown;
  }
}

bool DryRun::PutIndicesBack(const std::vector<ExecutedDrop>& executed) {
  bool would_commit = true;
  const std::vector<bool> held = checks_.HeldByIndices(executed);
  std::vector<std::string> lines = checks_.IndexUsers(executed);
  for (std::string& line : checks_.HeldUsers(executed, held)) lines.push_back(std::move(line));
  for (const std::string& line : lines) {
    Say(line);
    would_commit = false;
  }
  Execute(std::string("rollback to savepoint ") + kStart);
  for (std::size_t i = 0; i < executed.size(); ++i) {
    if (!executed[i].index.empty() || held[i]) continue;
    try {
      Execute(executed[i].text);
    } catch (const ibx::EIBError& e) {
      Say(e);
      would_commit = false;
    }
  }
  return would_commit;
}

DryRun::Ending DryRun::PrepareAndRollBack(const CommitTriggers& commit_triggers) {
  ibx::TIBTransaction& transaction = *main_.Transaction();
  Ending ending;
  HoldTerminationSignals hold;
  try {
    if (hook_) hook_(DryRunStage::kBeforePrepare);
    transaction.Prepare();
    if (hook_) hook_(DryRunStage::kAfterPrepare);
  } catch (const ibx::EIBError& e) {
    Say(e);
    ending.refused = true;
    ending.answered = !ConnectionLost(e);
    if (ending.answered) {
      const std::string why = commit_triggers.Explain(e);
      if (!why.empty()) Say(why);
    }
    ending.prepared = !ending.answered;
  }
  try {
    transaction.Rollback();
  } catch (const ibx::EIBError& e) {
    Say(e);
    // On a lost connection the server rolls back what is not prepared;
    // what is, only its list tells.
    ending.rolled_back = ConnectionLost(e);
  }
  return ending;
}

int DryRun::Finish(const std::vector<ExecutedDrop>& executed, bool commit_each_given,
                   const CommitTriggers& commit_triggers) {
  bool indices = false;
  for (const ExecutedDrop& drop : executed) indices = indices || !drop.index.empty();
  bool would_commit = indices ? PutIndicesBack(executed) : true;

  const long long number = main_.Transaction()->TransactionID();
  const Ending ending = PrepareAndRollBack(commit_triggers);
  would_commit = would_commit && !ending.refused;
  Limbo limbo = Limbo::kNotLeft;
  if (ending.prepared && !ending.rolled_back) {
    // Still prepared on a connection that answers: asking would wait for
    // the transaction itself.
    limbo = Limbo::kLeft;
  } else if (ending.prepared) {
    // The client library may report a rollback as done that never reached
    // the server: only the server's own list tells.
    limbo = LimboState(number);
  }

  const std::string database = main_.Database()->DatabaseName;
  const std::string gfix = "gfix -rollback " + std::to_string(number) + " " + database;
  if (limbo == Limbo::kLeft) {
    return End("dry run: the prepared transaction " + std::to_string(number) +
                   " is left in limbo; roll it back with " + gfix,
               2);
  }
  std::string line = "dry run: ";
  if (limbo == Limbo::kUnknown) {
    if (!ending.answered) line += "the run ended before the server answered; ";
    return End(line + "the server cannot be asked whether transaction " +
                   std::to_string(number) + " is left in limbo; if gfix -list " + database +
                   " lists it, roll it back with " + gfix,
               2);
  }
  line += "nothing was changed";
  if (commit_each_given) line += " (-ce was not applied)";
  if (!ending.answered) return End(line + "; the run ended before the server answered", 2);
  refused_ = !would_commit;
  line += would_commit ? "; the server would commit these drops"
                       : "; the server would not commit these drops";
  if (indices) line += " (the drops of indices checked against the dependency catalog)";
  return End(line, would_commit ? 0 : 2);
}

}  // namespace mdprune
