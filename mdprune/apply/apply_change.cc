// The steps of -apply after the drops: the change, the re-creates, the
// commit or the way back.
#include "apply/apply_change.h"

#include <unordered_set>
#include <utility>

#include "EIBError.h"
#include "IBErrorCodes.h"
#include "TIBDatabase.h"
#include "TIBTransaction.h"
#include "engine/error_classes.h"
#include "objects/object_kind.h"

namespace mdprune {
namespace {

const char kSavepoint[] = "MDPRUNE_CHANGE";

// The part of a comment statement before its text, "COMMENT ON VIEW V IS ".
std::string CommentSubject(const std::string& comment) {
  const std::size_t at = comment.find(" IS ");
  return at == std::string::npos ? comment : comment.substr(0, at + 4);
}

// "1 object", "2 objects".
std::string Count(std::size_t n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// Calls `call` for every statement of `definition`.
// A column's placement is left out: its number depends on the moment of
// the reading (see ScriptStatement); the columns' order is the table's.
template <typename Call>
void ForEachStatement(const Definition& definition, Call call) {
  for (const auto& statements : {definition.creates, definition.bodies, definition.whole,
                                 definition.triggers, definition.grants, definition.comments}) {
    for (const ScriptStatement& statement : statements) {
      if (!statement.placement) call(statement);
    }
  }
}

bool Empty(const Definition& definition) {
  bool empty = true;
  ForEachStatement(definition, [&](const ScriptStatement&) { empty = false; });
  return empty;
}

// The names that `text` gives after "referenced in ": the server names so
// the dependent that keeps what a change alters.
std::vector<std::string> Referrers(const std::string& text) {
  const std::string lead = "referenced in ";
  std::vector<std::string> names;
  for (std::size_t at = text.find(lead); at != std::string::npos;
       at = text.find(lead, at + 1)) {
    const std::size_t start = at + lead.size();
    const std::size_t end = text.find_first_of("\r\n", start);
    names.push_back(text.substr(start, end == std::string::npos ? end : end - start));
  }
  return names;
}

// Whether an object of that name stands in the catalog as the transaction
// sees it, of any kind that can depend on a column or a routine.
const char kObjectStands[] =
    "select 1 from rdb$database where "
    "exists (select 1 from rdb$relations where rdb$relation_name = ?) or "
    "exists (select 1 from rdb$triggers where rdb$trigger_name = ?) or "
    "exists (select 1 from rdb$procedures where rdb$procedure_name = ?) or "
    "exists (select 1 from rdb$functions where rdb$function_name = ?) or "
    "exists (select 1 from rdb$indices where rdb$index_name = ?) or "
    "exists (select 1 from rdb$relation_constraints where rdb$constraint_name = ?) or "
    "exists (select 1 from rdb$fields where rdb$field_name = ?)";

}  // namespace

const char ApplyChange::kNothingChanged[] =
    "nothing was changed: the database is as it was before the run";

ApplyChange::ApplyChange(ibx::TIBSQL& main, const NameRules& names, Console& console,
                         RecreateScript& script, DefinitionReader& reader,
                         const std::string& change_file,
                         const std::vector<ChangeFile::Statement>& change)
    : main_(main),
      names_(names),
      console_(console),
      script_(script),
      reader_(reader),
      change_file_(change_file),
      change_(change),
      queries_(main.Database(), main.Transaction()) {
  ddl_.SetDatabase(main.Database());
  ddl_.SetTransaction(main.Transaction());
  // Made once the drops are done: each dropped object stays so until a
  // later step says otherwise.
  outcome_.change_file = change_file;
  outcome_.steps.push_back({kStepDrops, kDone, 0, {}});
  for (const RecreateScript::Record& record : script.Records()) {
    outcome_.dependents.push_back({record.name, record.kind, kDropped, {}});
  }
}

void ApplyChange::Begin(const char* name) {
  outcome_.steps.push_back({name, kUnfinished, 0, {}});
}

void ApplyChange::End(const char* result, std::vector<std::string> message, int line) {
  ApplyStep& step = outcome_.steps.back();
  step.result = result;
  step.message = std::move(message);
  step.line = line;
}

void ApplyChange::Skip(std::initializer_list<const char*> names) {
  for (const char* name : names) outcome_.steps.push_back({name, kSkipped, 0, {}});
}

void ApplyChange::Settle(const char* from, const char* to) {
  for (ApplyDependent& dependent : outcome_.dependents) {
    if (dependent.verdict == from) dependent.verdict = to;
  }
}

void ApplyChange::Recreated(const std::vector<PutBack::Part>& parts, const char* all,
                            const char* defined) {
  for (std::size_t i = 0; i < parts.size(); ++i) {
    outcome_.dependents[i].verdict = parts[i] == PutBack::Part::kAll ? all : defined;
  }
}

void ApplyChange::Execute(const std::string& text) {
  ddl_.SQL.Clear();
  ddl_.SQL.Add(text);
  ddl_.ExecImmediate();
}

ApplyChange::ChangeOutcome ApplyChange::RunChange() {
  ChangeOutcome outcome;
  Execute(std::string("savepoint ") + kSavepoint);
  for (const ChangeFile::Statement& statement : change_) {
    try {
      Execute(statement.text);
    } catch (const ibx::EIBError& e) {
      if (!IsRefusal(e)) throw;
      Execute(std::string("rollback to savepoint ") + kSavepoint);
      Execute(std::string("release savepoint ") + kSavepoint + " only");
      outcome.passed = false;
      outcome.line = statement.line;
      outcome.message = MessageLines(e);
      const std::vector<std::string> holders = HookLines(e);
      outcome.message.insert(outcome.message.end(), holders.begin(), holders.end());
      // The server keeps a dropped object's dependency rows until the
      // commit, and refuses some changes (a column's rename) for them: it
      // then names a dependent that this transaction no longer holds.
      if (e.HasErrorCode(ibx::codes::no_meta_update)) {
        for (const std::string& referrer : Referrers(e.what())) {
          if (!referrer.empty() && !Stands(referrer)) outcome.waits_for_commit = true;
        }
      }
      return outcome;
    }
  }
  Execute(std::string("release savepoint ") + kSavepoint + " only");
  return outcome;
}

bool ApplyChange::Stands(const std::string& name) {
  ibx::TIBStatementPool::Loan sql = queries_.Take(kObjectStands);
  for (std::size_t i = 0; i < 7; ++i) sql->SetParam(i, name);
  sql->ExecQuery();
  return !sql->Eof();
}

bool ApplyChange::Exists(const ObjectName& name, ObjectKind kind) {
  const KindRow* row = FindKind(kind);
  if (row == nullptr || row->exists == nullptr) return false;
  // Prepared once for each kind, asked for each dropped object.
  ibx::TIBStatementPool::Loan sql = queries_.Take(row->exists);
  // A column's existence query takes its table and its name.
  if (IsColumnKind(kind)) {
    sql->SetParam(0, name.table);
    sql->SetParam(1, name.name);
  } else {
    sql->SetParam(0, name.name);
  }
  sql->ExecQuery();
  return !sql->Eof();
}

std::vector<PutBack::Part> ApplyChange::Parts() {
  std::vector<PutBack::Part> parts;
  for (const RecreateScript::Record& record : script_.Records()) {
    parts.push_back(Exists(record.name, record.kind) ? PutBack::Part::kPrivilegesAndComments
                                                     : PutBack::Part::kAll);
  }
  return parts;
}

bool ApplyChange::CommentMissing(std::size_t record, const ScriptStatement& comment) {
  // The object as the change left it, read once for all its comments.
  auto found = defined_now_.find(record);
  if (found == defined_now_.end()) {
    const RecreateScript::Record& dropped = script_.Records()[record];
    found = defined_now_.emplace(record, reader_.Read(dropped.name, dropped.kind)).first;
  }
  const std::string subject = CommentSubject(comment.text);
  for (const ScriptStatement& present : found->second.comments) {
    if (CommentSubject(present.text) == subject) return false;
  }
  return true;
}

std::string ApplyChange::Tree(std::size_t record) const {
  const RecreateScript::Record& dropped = script_.Records()[record];
  return dropped.name.Shown() + " " + KindTag(dropped.kind);
}

std::vector<std::string> ApplyChange::HookLines(const ibx::EIBError& error) const {
  if (!refusal_hook_) return {};
  std::vector<RefusedObject> objects;
  for (const RecreateScript::Record& record : script_.Records()) {
    objects.push_back({record.name, record.kind});
  }
  return refusal_hook_(error, objects);
}

std::vector<std::string> ApplyChange::Say(const std::string& lead,
                                          const std::vector<std::string>& message) {
  std::vector<std::string> lines;
  Print(lead + (message.empty() ? std::string() : message.front()), lines);
  for (std::size_t i = 1; i < message.size(); ++i) Print(message[i], lines);
  return lines;
}

void ApplyChange::Print(const std::string& line, std::vector<std::string>& lines) {
  console_.Line(line);
  lines.push_back(line);
}

std::vector<std::string> ApplyChange::ReportFailures(const std::vector<PutBackFailure>& failures,
                                                     bool after_change) {
  std::vector<std::string> lines;
  for (const PutBackFailure& failure : failures) {
    const std::vector<std::string> said =
        Say(Tree(failure.record) + (after_change ? " cannot be re-created after the change: "
                                                 : " cannot be put back: "),
            failure.message);
    lines.insert(lines.end(), said.begin(), said.end());
    ApplyDependent& dependent = outcome_.dependents[failure.record];
    dependent.verdict = after_change ? kCannotBeRecreated : kCannotBePutBack;
    dependent.message = failure.message;
  }
  return lines;
}

std::vector<std::string> ApplyChange::CheckDefinitions(const std::vector<PutBack::Part>& parts) {
  // Objects share statements: a privilege granted to a procedure goes with
  // the procedure and comes back with it, and is no longer there when what
  // it is on is read, later. So the statements of all are compared, and an
  // object differs when one of its own is missing, or when it holds one
  // that none held before.
  const std::vector<RecreateScript::Record>& records = script_.Records();
  std::unordered_set<std::string> before;
  std::unordered_set<std::string> after;
  std::vector<Definition> now(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    ForEachStatement(records[i].definition,
                     [&](const ScriptStatement& statement) { before.insert(statement.text); });
    if (parts[i] != PutBack::Part::kAll) continue;
    now[i] = reader_.Read(records[i].name, records[i].kind);
    ForEachStatement(now[i],
                     [&](const ScriptStatement& statement) { after.insert(statement.text); });
  }
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (parts[i] != PutBack::Part::kAll) continue;
    bool same = true;
    ForEachStatement(records[i].definition, [&](const ScriptStatement& statement) {
      same = same && after.count(statement.text) != 0;
    });
    ForEachStatement(now[i], [&](const ScriptStatement& statement) {
      same = same && before.count(statement.text) != 0;
    });
    if (Empty(now[i])) {
      Print(Tree(i) + " is missing after the run", lines);
      outcome_.dependents[i].verdict = kMissing;
    } else if (!same) {
      Print(Tree(i) + " differs from its definition before the run", lines);
      outcome_.dependents[i].verdict = kDiffers;
    }
  }
  return lines;
}

int ApplyChange::PutBackAfterFailure() {
  Begin(kStepPutBack);
  const bool drops_committed = drops_committed_;
  ibx::TIBTransaction& transaction = *main_.Transaction();
  if (transaction.InTransaction()) transaction.Rollback();
  if (drops_committed) {
    // The attachment that made the change and rolled it back may still
    // compile against the changed tables (Firebird keeps their formats in
    // its metadata cache: a view on a column whose rename was rolled back
    // is refused with "Column unknown"); a new attachment reads the catalog
    // as it is.
    main_.Database()->Close();
    main_.Database()->Open();
  }
  transaction.StartTransaction();
  const std::vector<PutBack::Part> all(script_.Records().size(), PutBack::Part::kAll);
  if (drops_committed) {
    // The drops are permanent: the definitions read before them bring the
    // objects back.
    PutBack put_back(main_, script_);
    put_back.SetRefusalHook(refusal_hook_);
    const std::vector<PutBackFailure> failures = put_back.Run(all);
    std::vector<std::string> lines = ReportFailures(failures, false);
    transaction.Commit();
    Settle(kDropped, kPutBack);
    transaction.StartTransaction();
    if (!failures.empty()) {
      transaction.Commit();
      Print("the database is not as it was: " + Count(failures.size(), "dropped object") +
                " could not be put back; the definitions are in the re-create script",
            lines);
      End(kFailed, std::move(lines));
      return 2;
    }
  } else {
    // The rollback undid every drop.
    Settle(kDropped, kPutBack);
  }
  // After a rollback alone the server has undone everything: reading every
  // definition again would only cost time (as much as reading them first).
  // What the run re-created itself is read back and compared.
  std::vector<std::string> differ;
  if (drops_committed) differ = CheckDefinitions(all);
  transaction.Commit();
  if (!differ.empty()) {
    Print("the database is not as it was: " + Count(differ.size(), "dropped object") +
              " did not come back as " + (differ.size() == 1 ? "it was" : "they were"),
          differ);
    End(kFailed, std::move(differ));
    return 2;
  }
  console_.Line(kNothingChanged);
  End(kDone);
  return 2;
}

int ApplyChange::Run(CommitTriggers& commit_triggers) {
  ibx::TIBTransaction& transaction = *main_.Transaction();
  Begin(kStepChange);
  ChangeOutcome change = RunChange();
  if (!change.passed && change.waits_for_commit) {
    End(kRefusedUntilCommitted, change.message, change.line);
    Begin(kStepCommitDrops);
    script_.BeforeLastCommit();
    // A lost connection here leaves the commit's outcome unknown; a
    // refusal is the server's answer that nothing was committed.
    drops_commit_in_doubt_ = true;
    if (stage_hook_) stage_hook_(ApplyStage::kBeforeDropsCommit);
    try {
      transaction.Commit();
    } catch (const ibx::EIBError& e) {
      if (IsRefusal(e)) drops_commit_in_doubt_ = false;
      throw;
    }
    drops_commit_in_doubt_ = false;
    drops_committed_ = true;
    transaction.StartTransaction();
    End(kDone);
    console_.Line("change file " + change_file_ + ", line " + std::to_string(change.line) +
                  ": the server refuses it until the drops are committed; the drops are "
                  "committed (their definitions are in the re-create script), the change "
                  "follows");
    Begin(kStepChange);
    change = RunChange();
  }
  if (!change.passed) {
    Say("change file " + change_file_ + ", line " + std::to_string(change.line) + ": ",
        change.message);
    End(kFailed, change.message, change.line);
    Skip({kStepRecreate, kStepCommit, kStepCheck});
    return PutBackAfterFailure();
  }
  End(kDone);
  Begin(kStepRecreate);
  const std::vector<PutBack::Part> parts = Parts();
  PutBack put_back(main_, script_);
  put_back.SetRefusalHook(refusal_hook_);
  const std::vector<PutBackFailure> failures =
      put_back.Run(parts, [this](std::size_t record, const ScriptStatement& comment) {
        return CommentMissing(record, comment);
      });
  if (!failures.empty()) {
    End(kFailed, ReportFailures(failures, true));
    Skip({kStepCommit, kStepCheck});
    return PutBackAfterFailure();
  }
  End(kDone);
  Begin(kStepCommit);
  commit_triggers.ReadBeforeCommit(main_);
  try {
    // An error other than a refusal (a lost connection) leaves the outcome
    // of the commit unknown: the run must not then say nothing changed.
    change_commit_ = ChangeCommit::kInDoubt;
    if (stage_hook_) stage_hook_(ApplyStage::kBeforeChangeCommit);
    transaction.Commit();
    change_commit_ = ChangeCommit::kMade;
  } catch (const ibx::EIBError& e) {
    if (!IsRefusal(e)) throw;
    change_commit_ = ChangeCommit::kNotMade;
    std::vector<std::string> message = MessageLines(e);
    const std::vector<std::string> holders = HookLines(e);
    message.insert(message.end(), holders.begin(), holders.end());
    const std::string why = commit_triggers.Explain(e);
    if (!why.empty()) message.push_back(why);
    Say("the commit of the change was refused: ", message);
    End(kFailed, std::move(message));
    Skip({kStepCheck});
    return PutBackAfterFailure();
  }
  End(kDone);
  Recreated(parts, kRecreated, kDefinedByTheChange);
  if (stage_hook_) stage_hook_(ApplyStage::kAfterChangeCommit);
  Begin(kStepCheck);
  transaction.StartTransaction();
  std::vector<std::string> differ = CheckDefinitions(parts);
  transaction.Commit();
  const bool same = differ.empty();
  End(same ? kDone : kFailed, std::move(differ));
  std::size_t recreated = 0;
  std::size_t defined = 0;
  for (PutBack::Part part : parts) {
    if (part == PutBack::Part::kAll) ++recreated;
    if (part == PutBack::Part::kPrivilegesAndComments) ++defined;
  }
  console_.Line("applied: " + Count(change_.size(), "statement") + " of the change; " +
                Count(recreated, "object") + " re-created, " + std::to_string(defined) +
                " defined by the change");
  return same ? 0 : 1;
}

int ApplyChange::DryRunFinish(DryRun& dry_run, const std::vector<ExecutedDrop>& executed,
                              CommitTriggers& commit_triggers) {
  ibx::TIBTransaction& transaction = *main_.Transaction();
  Begin(kStepChange);
  const ChangeOutcome change = RunChange();
  if (!change.passed) {
    Say("change file " + change_file_ + ", line " + std::to_string(change.line) + ": ",
        change.message);
    End(change.waits_for_commit ? kRefusedUntilCommitted : kFailed, change.message, change.line);
    Skip({kStepRecreate, kStepPrepare});
    Settle(kDropped, kNotTried);
    transaction.Rollback();
    if (change.waits_for_commit) {
      console_.Line("dry run: nothing was changed; the server tries this change only once "
                    "the drops are committed, which a real run does first: whether the "
                    "change and the re-creates after it pass cannot be told here");
    } else {
      console_.Line("dry run: nothing was changed; the change would fail");
    }
    return 2;
  }
  End(kDone);
  Begin(kStepRecreate);
  const std::vector<PutBack::Part> parts = Parts();
  PutBack put_back(main_, script_);
  put_back.SetRefusalHook(refusal_hook_);
  const std::vector<PutBackFailure> failures =
      put_back.Run(parts, [this](std::size_t record, const ScriptStatement& comment) {
        return CommentMissing(record, comment);
      });
  // Each under its savepoint: those that did not fail passed.
  Recreated(parts, kWouldBeRecreated, kWouldBeDefinedByTheChange);
  if (!failures.empty()) {
    End(kFailed, ReportFailures(failures, true));
    Skip({kStepPrepare});
    transaction.Rollback();
    console_.Line("dry run: nothing was changed; " + Count(failures.size(), "dropped object") +
                  " could not be re-created after the change");
    return 2;
  }
  End(kDone);
  bool indices = false;
  for (const ExecutedDrop& drop : executed) indices = indices || !drop.index.empty();
  if (indices) {
    // A prepare would free the pages of the dropped indices, which the
    // rollback does not give back (see DryRun).
    transaction.Rollback();
    Skip({kStepPrepare});
    console_.Line("dry run: nothing was changed; the change and every re-create passed "
                  "(indices were dropped and re-created, so the checks of the commit "
                  "were not asked)");
    return 0;
  }
  Begin(kStepPrepare);
  const int exit_code = dry_run.Finish({}, false, commit_triggers);
  // A prepare that did not pass says why with the lines it printed, its
  // last line too (which tells a refusal from a lost connection).
  std::vector<std::string> lines;
  if (const DryRunRefusal* reasons = dry_run.Reasons()) {
    lines = reasons->message;
    lines.push_back(reasons->last_line);
  }
  End(exit_code == 0 ? kDone : kFailed, std::move(lines));
  return exit_code;
}

}  // namespace mdprune
