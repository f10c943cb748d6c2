// Runs a re-create script's plan, object by object under savepoints.
#include "recreate/put_back.h"

#include "EIBError.h"
#include "command_line/console.h"
#include "engine/error_classes.h"
#include "recreate/replay_guards.h"

namespace mdprune {
namespace {

const char kSavepoint[] = "MDPRUNE_PUT_BACK";
// The steps of the plan that hold privileges and comments (see
// RecreateScript::Planned).
constexpr std::size_t kTriggersStep = 2;
constexpr std::size_t kPrivilegesStep = 3;
constexpr std::size_t kCommentsStep = 4;

}  // namespace

PutBack::PutBack(ibx::TIBSQL& main, const RecreateScript& script)
    : main_(main), script_(script) {
  ddl_.SetDatabase(main.Database());
  ddl_.SetTransaction(main.Transaction());
}

void PutBack::Execute(const std::string& text) {
  ddl_.SQL.Clear();
  ddl_.SQL.Add(text);
  ddl_.ExecImmediate();
}

std::vector<PutBackFailure> PutBack::Run(
    const std::vector<Part>& parts,
    const std::function<bool(std::size_t record, const ScriptStatement&)>& keep_comment) {
  executed_ = 0;
  const std::vector<RecreateScript::Planned> plan = script_.Plan();
  std::vector<bool> failed(script_.Records().size(), false);
  std::vector<PutBackFailure> failures;
  std::size_t k = 0;
  while (k < plan.size()) {
    // The statements of one record in one step follow each other.
    const std::size_t record = plan[k].record;
    const std::size_t step = plan[k].step;
    std::size_t end = k;
    while (end < plan.size() && plan[end].record == record && plan[end].step == step) ++end;
    const Part part = parts[record];
    // Of an object that the change made, what the server dropped with the
    // old one (a view's triggers) comes back where the change made none.
    const bool only_missing = part == Part::kPrivilegesAndComments && step == kTriggersStep;
    const bool wanted = !failed[record] && part != Part::kNothing &&
                        (part == Part::kAll || step >= kPrivilegesStep || only_missing);
    if (wanted) {
      Execute(std::string("savepoint ") + kSavepoint);
      try {
        for (std::size_t i = k; i < end; ++i) {
          // A comment that the change gave the object itself stays.
          if (step == kCommentsStep && part == Part::kPrivilegesAndComments && keep_comment &&
              !keep_comment(record, *plan[i].statement)) {
            continue;
          }
          // The guarded form runs the statement only where its object is
          // missing; its commit (for a replay) is left out.
          Execute(only_missing ? ReplaySafe(*plan[i].statement).front().text
                               : plan[i].statement->text);
          ++executed_;
        }
        Execute(std::string("release savepoint ") + kSavepoint + " only");
      } catch (const ibx::EIBError& e) {
        // A lost connection or a full disk is no answer about the object:
        // the run cannot go on.
        if (!IsRefusal(e)) throw;
        Execute(std::string("rollback to savepoint ") + kSavepoint);
        Execute(std::string("release savepoint ") + kSavepoint + " only");
        failed[record] = true;
        failures.push_back({record, MessageLines(e)});
        if (hook_) {
          const RecreateScript::Record& object = script_.Records()[record];
          for (std::string& line : hook_(e, {{object.name, object.kind}})) {
            failures.back().message.push_back(std::move(line));
          }
        }
      }
    }
    k = end;
  }
  return failures;
}

}  // namespace mdprune
