// The trial of a re-create script under a savepoint, rolled back.
#include "recreate/script_trial.h"

#include <string>

namespace mdprune {
namespace {

const char kSavepoint[] = "MDPRUNE_TRIAL";

void Execute(ibx::TIBSQL& sql, const std::string& text) {
  sql.SQL.Clear();
  sql.SQL.Add(text);
  sql.ExecImmediate();
}

}  // namespace

std::vector<PutBackFailure> TryDefinitions(ibx::TIBSQL& main, const RecreateScript& script) {
  ibx::TIBSQL sql;
  sql.SetDatabase(main.Database());
  sql.SetTransaction(main.Transaction());
  Execute(sql, std::string("savepoint ") + kSavepoint);
  PutBack put_back(main, script);
  const std::vector<PutBackFailure> failures =
      put_back.Run(std::vector<PutBack::Part>(script.Records().size(), PutBack::Part::kAll));
  Execute(sql, std::string("rollback to savepoint ") + kSavepoint);
  Execute(sql, std::string("release savepoint ") + kSavepoint + " only");
  return failures;
}

}  // namespace mdprune
