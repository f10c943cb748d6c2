// The drop engine's walk: requests, dependents, savepoints, restores, the
// commits of -ce.

#include "engine/drop_engine.h"

#include <algorithm>
#include <limits>
#include <set>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "EIBError.h"
#include "TIBTransaction.h"
#include "command_line/console.h"
#include "engine/error_classes.h"
#include "engine/stack.h"

namespace mdprune {
namespace {

constexpr std::size_t kNoHold = std::numeric_limits<std::size_t>::max();

const char kSavepoint[] = "MDPRUNE_REQUEST";
// With -ce: set where a cycle's commits begin to be held.
const char kCycleSavepoint[] = "MDPRUNE_CYCLE";

// True unless the transaction reads what other attachments commit while it
// runs: its isolation is a snapshot, the server's default.
bool IsSnapshot(const ibx::TIBTransaction& transaction) {
  for (const std::string& line : transaction.Params.Lines()) {
    if (line == "read_committed") return false;
  }
  return true;
}

std::string Fill(const std::string& format, const std::string& value) {
  std::string text = format;
  text.replace(text.find("%s"), 2, value);
  return text;
}

// The query for the dependents of an object of `kind`: its name is the
// parameter, given as often as the text has "?". Only rows of an object of
// that kind count (a table, a procedure or a package routine of the same
// name is another object), the object itself is left out, and a trigger of
// a check constraint stands for its constraint (column 2). Rows that name
// a column or parameter of the object count too: a procedure whose
// parameter is of the type of a view's column depends on the view. The
// triggers that the server made for a view's WITH CHECK OPTION (system
// flag 5) are the view's own: the server drops them with it and refuses
// to drop them alone. With `facts`, column 3 holds each row's RowFacts.
std::string DependentsQuery(ObjectKind kind, bool facts, int& parameters) {
  const std::string types = CatalogTypes(kind);
  std::string text =
      "select d.rdb$dependent_name, d.rdb$dependent_type, cc.rdb$constraint_name" +
      (facts ? ", " + RowFactsColumn("d.rdb$dependent_name", "d.rdb$dependent_type") : "") +
      " from rdb$dependencies d left join rdb$check_constraints cc "
      "on d.rdb$dependent_type = 2 and cc.rdb$trigger_name = d.rdb$dependent_name ";
  if (kind == kPackage) {
    // What calls a routine of the package names the routine and the
    // package.
    text += "where ((d.rdb$depended_on_name = ? and d.rdb$depended_on_type in (" +
            types + ") and d.rdb$package_name is null) or d.rdb$package_name = ?) ";
    parameters = 3;
  } else {
    text += "where d.rdb$depended_on_name = ? and d.rdb$depended_on_type in (" + types +
            ") and d.rdb$package_name is null ";
    parameters = 2;
  }
  text += "and not (d.rdb$dependent_name = ? and d.rdb$dependent_type in (" + types + ")) ";
  text +=
      "and not (d.rdb$dependent_type = 2 and exists(select * from rdb$triggers t "
      "where t.rdb$trigger_name = d.rdb$dependent_name and t.rdb$system_flag = 5))";
  return text;
}

// Whether an active DDL trigger may fire (a trigger type whose bits 13 and
// 14 say DDL).
const char kActiveDdlTriggers[] =
    "select 1 from rdb$database where exists(select * from rdb$triggers t "
    "where bin_and(t.rdb$trigger_type, 24576) = 16384 "
    "and coalesce(t.rdb$trigger_inactive, 0) = 0)";

}  // namespace

std::string TreeIndent(int depth) {
  return depth > 1 ? std::string(3 * static_cast<std::size_t>(depth - 1), ' ')
                   : std::string();
}

DropEngine::DropEngine(ibx::TIBSQL& main, const RunSettings& settings,
                       const NameRules& names, DroppedObjects& dropped, Console& console)
    : main_(main),
      settings_(settings),
      names_(names),
      dropped_(dropped),
      console_(console),
      queries_(main.Database(), main.Transaction()),
      savepoints_(!settings.commit_each),
      keep_scans_(!settings.commit_each && !settings.live_catalog_reads &&
                  IsSnapshot(*main.Transaction())),
      commit_hold_(kNoHold),
      stack_(CurrentStack()) {
  ddl_.SetDatabase(main_.Database());
  ddl_.SetTransaction(main_.Transaction());
  blob_.Database = main_.Database();
  blob_.Transaction = main_.Transaction();
}

bool DropEngine::Handled(const std::string& lookup_key, bool& gone) {
  if (dropped_.Contains(lookup_key)) {
    gone = !Stayed(lookup_key);
    return true;
  }
  auto found = in_progress_.find(lookup_key);
  if (found == in_progress_.end()) return false;
  if (commit_hold_ == kNoHold && settings_.commit_each) BeginHold();
  commit_hold_ = std::min(commit_hold_, found->second);
  // Its drop is in progress: it goes, unless it stays itself, which its own
  // call then handles.
  gone = true;
  return true;
}

bool DropEngine::Seen(const std::string& lookup_key) const {
  return dropped_.Contains(lookup_key) || in_progress_.count(lookup_key) != 0;
}

bool DropEngine::Stayed(const std::string& lookup_key) const {
  return dropped_.Contains(lookup_key) && stayed_.count(lookup_key) != 0;
}

void DropEngine::CheckStack() const {
  // The frame's own address: a local's may lie elsewhere (with the address
  // sanitizer, on a stack of its own in the heap).
  if (stack_.Exhausted(__builtin_frame_address(0))) {
    throw std::runtime_error(
        "the dependency graph is too deep: no room is left on the stack after " +
        std::to_string(frames_.size()) + " levels");
  }
}

void DropEngine::SortRows(std::vector<CatalogRow>::iterator first,
                          std::vector<CatalogRow>::iterator last) {
  std::stable_sort(first, last, [](const CatalogRow& a, const CatalogRow& b) {
    return std::tie(a.name.table, a.name.name, a.kind) <
           std::tie(b.name.table, b.name.name, b.kind);
  });
}

std::vector<DropEngine::CatalogRow> DropEngine::ReadRows(
    const std::string& text, std::initializer_list<std::string> params, ObjectKind kind) {
  std::vector<CatalogRow> rows;
  ibx::TIBStatementPool::Loan sql = queries_.Take(text);
  std::size_t index = 0;
  for (const std::string& param : params) sql->SetParam(index++, param);
  sql->ExecQuery();
  while (!sql->Eof()) {
    rows.push_back({names_.FromCatalog(sql->Fields(0).AsString()),
                    kind != 0 ? kind : KindOfDependent(sql->Fields(1).AsInteger())});
    sql->Next();
  }
  // The server delivers them in the order they lie in the database, which
  // the engine's garbage collection decides while the schema is made:
  // sorted, a run reaches and drops the same for the same catalog.
  SortRows(rows.begin(), rows.end());
  return rows;
}

bool DropEngine::StillExists(const CatalogRow& row) {
  const KindRow* kind = FindKind(row.kind);
  if (kind == nullptr) return true;
  ibx::TIBStatementPool::Loan sql = queries_.Take(kind->exists);
  if (IsColumnKind(row.kind)) {
    sql->SetParam(0, row.name.table);
    sql->SetParam(1, row.name.name);
  } else {
    sql->SetParam(0, row.name.name);
  }
  sql->ExecQuery();
  return !sql->Eof();
}

bool DropEngine::FactsHold() {
  if (!facts_hold_.has_value()) {
    bool ddl_triggers = false;
    if (keep_scans_ && !settings_.no_db_triggers) {
      ibx::TIBStatementPool::Loan sql = queries_.Take(kActiveDdlTriggers);
      sql->ExecQuery();
      ddl_triggers = !sql->Eof();
    }
    facts_hold_ = keep_scans_ && !ddl_triggers;
  }
  return *facts_hold_;
}

void DropEngine::DropRow(const CatalogRow& row, int depth) {
  // Once one dependent stays, so does the object it was reached from: its
  // other dependents need not go, and with -ce must not.
  if (!frames_.empty() && !frames_.back().kept_by.empty()) return;
  bool gone = true;
  // An object that the row showed to exist, of a kind that only its own
  // drop removes, is still there unless the run dropped it, which Handled
  // knows.
  const bool facts = row.facts.exists && FactsHold();
  if (Handled(names_.LookupForm(DroppedObjects::Key(row.name, row.kind)), gone)) {
    if (listener_ != nullptr && !frames_.empty()) listener_->ReachedAgain(row.name, row.kind);
  } else if (facts || StillExists(row)) {
    EnsureSavepoint();
    gone = DropObject(row.name, row.kind, depth + 1, facts && row.facts.no_dependents);
  }
  if (!gone && !frames_.empty()) {
    frames_.back().kept_by = row.name.Shown() + " " + KindTag(row.kind);
  }
}

void DropEngine::DropRequested(const RequestedName& requested, ObjectKind kind) {
  // Each request gets a savepoint of its own (see EnsureSavepoint).
  request_savepoint_ = false;
  if (requested.all && IsKnownKind(kind)) {
    DropAllOfKind(kind);
    return;
  }
  // A name stands for an object of the kind it was given for: when there
  // is none, nothing that reads an object of another kind of that name is
  // touched. A name handled already is passed over as always, and one that
  // cannot be written is refused by DropObject.
  const ObjectName name(requested.table, requested.name);
  if (IsKnownKind(kind) && !Seen(names_.LookupForm(DroppedObjects::Key(name, kind))) &&
      Unwritable(name, kind).empty() && !StillExists({name, kind})) {
    // Said once, however often the name is given.
    if (missing_.insert(names_.LookupForm(DroppedObjects::Key(name, kind))).second) {
      console_.Line("no " + KindNoun(kind) + " " + name.Shown());
    }
    return;
  }
  DropObject(name, kind, 1);
}

void DropEngine::DropAllOfKind(ObjectKind kind) {
  // "*" stands for the objects, it is none itself: it is never recorded,
  // and nothing that depends on an object named "*" is looked for.
  if (!settings_.silent) console_.Line("* " + KindTag(kind));
  for (const CatalogRow& row : ReadRows(FindKind(kind)->enumeration, {}, kind)) {
    DropRow(row, 1);
  }
}

bool DropEngine::DropObject(const ObjectName& name, ObjectKind kind, int depth,
                            bool no_dependents) {
  const std::string key = DroppedObjects::Key(name, kind);
  const std::string lookup = names_.LookupForm(key);
  bool gone = true;
  if (Handled(lookup, gone)) return gone;
  CheckStack();

  if (!settings_.silent) {
    console_.Line(TreeIndent(depth) + name.Shown() + " " + KindTag(kind));
  }
  if (listener_ != nullptr) listener_->Reached(name, kind, depth);
  frames_.push_back(Frame{lookup, dropped_.Keys().size(), executed_.size(), readings_, {}, {}});
  in_progress_[lookup] = frames_.size() - 1;
  struct Pop {
    DropEngine& engine;
    ~Pop() {
      engine.in_progress_.erase(engine.frames_.back().lookup_key);
      engine.frames_.pop_back();
    }
  } pop{*this};

  Outcome outcome;
  try {
    outcome = DropBody(name, kind, depth, no_dependents);
  } catch (...) {
    // The named object cannot go: neither may what was dropped for it. When
    // the connection is gone there is nothing left to undo.
    if (frames_.size() == 1 && request_savepoint_) {
      try {
        ddl_.SQL.Clear();
        ddl_.SQL.Add(std::string("rollback to savepoint ") + kSavepoint);
        ddl_.ExecImmediate();
        if (listener_ != nullptr) listener_->Undone(request_mark_);
      } catch (...) {
      }
    }
    throw;
  }
  const bool dropped = outcome == Outcome::kDropped;
  if (!dropped) {
    Restore(frames_.back(), name, kind);
    if (listener_ != nullptr) listener_->Undone(executed_.size());
  }
  CommitEach();
  dropped_.Add(key);
  if (dropped) {
    stayed_.erase(lookup);
  } else {
    stayed_.insert(lookup);
  }
  if (listener_ != nullptr) {
    DropEnd& end = frames_.back().end;
    end.gone = dropped;
    end.kept_by = frames_.back().kept_by;
    listener_->Finished(name, kind, end);
  }
  return dropped;
}

DropEngine::Outcome DropEngine::DropBody(const ObjectName& name, ObjectKind kind,
                                         int depth, bool no_dependents) {
  // A name that may not be written into a statement cannot be dropped: its
  // dependents are left alone as well, rather than lost for nothing.
  const std::string unwritable = IsKnownKind(kind) ? Unwritable(name, kind) : "";
  if (!unwritable.empty()) {
    const std::string line =
        "cannot drop " + KindNoun(kind) + " \"" + name.Shown() + "\": " + unwritable;
    console_.Line(line);
    frames_.back().end.no_statement = line;
    return Outcome::kRefused;
  }
  // A column named with -column that what uses it uses in turn (a computed
  // column calling a procedure that reads it): it must go for them to go.
  // -column promises to keep it, so it goes only where a script brings it
  // back, and a line says so.
  if (kind == kComputedColumn && !frames_.empty() &&
      frames_.front().lookup_key == names_.LookupForm(DroppedObjects::Key(name, kColumn))) {
    if (!settings_.recreate_given && !settings_.apply_given) {
      console_.Line(name.Shown() +
                    " is the column named with -column, and what uses it uses it in turn: "
                    "it stays, and so does what uses it (with -recreate it goes with them "
                    "and the script puts it back)");
      return Outcome::kRefused;
    }
    console_.Line(name.Shown() +
                  " is the column named with -column, and what uses it uses it in turn: "
                  "it goes with them, and the re-create script puts it back");
  }
  if (kind != kConstraint && kind != kPackageBody && !IsColumnKind(kind)) {
    DropDependents(name.name, kind, depth, no_dependents);
  }
  DropStatement statement;
  if (IsColumnKind(kind)) {
    statement = ColumnRule(name, kind, depth);
    // A column named with -column stays itself: only what uses it goes.
    if (kind == kColumn) {
      return frames_.back().kept_by.empty() ? Outcome::kDropped : Outcome::kRefused;
    }
  } else if (kind == kConstraint) {
    statement = ConstraintRule(name.name, depth);
  } else if (kind == kIndex) {
    statement = IndexRule(name.name, depth);
  } else if (const KindRow* row = FindKind(kind)) {
    statement.text = Fill(row->drop, names_.Write(name.name));
  } else {
    // A kind mdprune cannot drop: it gets its line and no statement.
    frames_.back().end.no_statement = "no statement";
    return Outcome::kRefused;
  }
  // An object named on the command line (the only call with no frame
  // below its own) stays when the run keeps its targets: only what depends
  // on it goes, as for a column of -column.
  if (settings_.keep_targets && frames_.size() == 1) {
    return frames_.back().kept_by.empty() ? Outcome::kDropped : Outcome::kRefused;
  }
  statement.name = name;
  statement.kind = kind;
  // A dependent that stays keeps the object: its drop would pass now and
  // fail the commit.
  if (!frames_.back().kept_by.empty()) return Outcome::kRefused;
  // Read while the object, and what goes with it, is still there.
  if (listener_ != nullptr && statement.refusal.empty()) {
    listener_->BeforeDrop(name, kind, executed_.size());
  }
  return RunDropStatement(statement);
}

void DropEngine::DropDependents(const std::string& name, ObjectKind kind, int depth,
                                bool no_dependents) {
  const bool routine = kind == kProcedure || kind == kFunction || kind == kPackage;
  if (no_dependents && !routine) return;
  std::vector<CatalogRow> rows;
  // A package's body goes first, on a line of its own: dropped only with
  // its header, the body's dependencies stay in the catalog, and the
  // server then refuses the drop of what the body used, at the commit.
  if (kind == kPackage && !no_dependents) rows.push_back({name, kPackageBody});
  const std::size_t first = rows.size();
  if (!no_dependents) {
    int parameters = 0;
    const std::string query = DependentsQuery(kind, FactsHold(), parameters);
    ReadDependents(query, std::vector<std::string>(parameters, name), rows);
  }
  // The facts of a row, read from the dependency catalog, cannot tell of
  // the rows it lost: the computed sources are read whatever they say.
  if (routine) {
    ReadComputedCallers(name, "", rows);
    SortRows(rows.begin() + static_cast<std::ptrdiff_t>(first), rows.end());
  }
  DropDependentRows(rows, depth);
}

void DropEngine::ReadDependents(const std::string& query,
                                const std::vector<std::string>& params,
                                std::vector<CatalogRow>& rows) {
  ibx::TIBStatementPool::Loan sql = queries_.Take(query);
  for (std::size_t i = 0; i < params.size(); ++i) sql->SetParam(i, params[i]);
  sql->ExecQuery();
  // An object stands in one row for each column or parameter of the
  // object that it uses: each is taken once, where it first appears.
  std::set<std::pair<std::string, ObjectKind>> seen;
  const std::size_t first = rows.size();
  while (!sql->Eof()) {
    CatalogRow row;
    const ibx::TIBXSQLVAR constraint = sql->Fields(2);
    if (!constraint.IsNull()) {
      row = {names_.FromCatalog(constraint.AsString()), kConstraint};
    } else {
      row = {names_.FromCatalog(sql->Fields(0).AsString()),
             KindOfDependent(sql->Fields(1).AsInteger())};
      if (sql->FieldCount() > 3) row.facts = DecodeRowFacts(sql->Fields(3).AsInteger());
    }
    if (seen.insert({row.name.name, row.kind}).second) rows.push_back(std::move(row));
    sql->Next();
  }
  // In a fixed order, as ReadRows's: which dependent is reached first
  // decides what is dropped before one that stays (and with -ce, what is
  // committed). The rows given before stay first.
  SortRows(rows.begin() + static_cast<std::ptrdiff_t>(first), rows.end());
}

DropEngine::Outcome DropEngine::RunDropStatement(const DropStatement& statement) {
  if (!statement.refusal.empty()) {
    console_.Line(statement.refusal);
    frames_.back().end.no_statement = statement.refusal;
    return Outcome::kRefused;
  }
  ddl_.SQL.Clear();
  ddl_.SQL.Add(statement.text);
  try {
    ddl_.ExecImmediate();
  } catch (const ibx::EIBError& e) {
    // The server's refusal of this object is reported and the run goes on;
    // anything else means the run cannot go on.
    if (!IsRefusal(e)) throw;
    console_.Message(e);
    if (refusal_hook_) {
      for (const std::string& line : refusal_hook_(e, {{statement.name, statement.kind}})) {
        console_.Line(line);
      }
    }
    DropEnd& end = frames_.back().end;
    end.refusal = e.Lines();
    end.sql_code = e.SQLCode();
    end.error_code = e.IBErrorCode();
    end.sql_state = e.SQLState();
    return Outcome::kRefused;
  }
  executed_.push_back({statement.text, statement.index, statement.name, statement.kind});
  return Outcome::kDropped;
}

// One savepoint for each request of the command line, set before the first
// object is dropped for it, rather than one for each object: the server
// keeps nested savepoints at a cost that grows with the square of their
// depth (at the commit, or when they are released). A refused object's
// dependents are undone by rolling back to the request's savepoint and
// running again what the request dropped before the object was reached,
// which costs only when an object is refused.
void DropEngine::EnsureSavepoint() {
  if (!savepoints_ || request_savepoint_) return;
  // Set again for the next request, the savepoint of the name replaces the
  // previous request's, whose work then merges into the transaction.
  ddl_.SQL.Clear();
  ddl_.SQL.Add(std::string("savepoint ") + kSavepoint);
  ddl_.ExecImmediate();
  request_savepoint_ = true;
  request_mark_ = executed_.size();
}

void DropEngine::BeginHold() {
  // Every drop before this point is committed (each object commits at its
  // end), so the savepoint holds exactly what the hold keeps uncommitted.
  ddl_.SQL.Clear();
  ddl_.SQL.Add(std::string("savepoint ") + kCycleSavepoint);
  ddl_.ExecImmediate();
  hold_ = Frame{"", dropped_.Keys().size(), executed_.size(), readings_, {}, {}};
}

void DropEngine::Restore(const Frame& frame, const ObjectName& name, ObjectKind kind) {
  // Without -ce everything dropped for the object is undone, back to the
  // request's savepoint and forward again to where the object's call
  // began. With -ce what is committed stays; only a cycle's drops, which
  // the hold keeps uncommitted, can be undone, and must be: a member that
  // stays still uses the others, so their drops would fail the commit.
  const char* savepoint = kSavepoint;
  std::size_t rerun_from = request_mark_;
  Frame from = frame;
  bool can_undo = savepoints_;
  if (!savepoints_ && commit_hold_ != kNoHold) {
    can_undo = true;
    savepoint = kCycleSavepoint;
    rerun_from = hold_.executed_mark;
    // The call began before the hold: what it dropped until then is
    // committed.
    if (frame.executed_mark < hold_.executed_mark) from = hold_;
  }
  const std::size_t undone = executed_.size() - from.executed_mark;
  const std::string why = frame.kept_by.empty() ? "" : frame.kept_by + " depends on it";
  if (!can_undo || undone == 0) {
    if (!why.empty()) {
      console_.Line(name.Shown() + " " + KindTag(kind) + " not dropped: " + why);
    }
    return;
  }
  ddl_.SQL.Clear();
  ddl_.SQL.Add(std::string("rollback to savepoint ") + savepoint);
  ddl_.ExecImmediate();
  for (std::size_t i = rerun_from; i < from.executed_mark; ++i) {
    ddl_.SQL.Clear();
    ddl_.SQL.Add(executed_[i].text);
    try {
      ddl_.ExecImmediate();
    } catch (const ibx::EIBError& e) {
      // What ran before cannot run again: the state of the transaction is
      // no longer the one the run has printed.
      std::vector<std::string> lines = e.Lines();
      lines.front() = "cannot restore what was dropped for " + KindNoun(kind) + " \"" +
                      name.Shown() + "\": " + executed_[i].text + ": " + lines.front();
      throw MessageLinesError(std::move(lines));
    }
  }
  executed_.resize(from.executed_mark);
  // The objects dropped for it are there again: a later request may have to
  // drop them after all, and what the scans read since may list them.
  dropped_.TruncateTo(from.dropped_mark);
  scans_.Forget(from.reading_mark);
  orphaned_computed_.reset();
  console_.Line(name.Shown() + " " + KindTag(kind) + " not dropped: " +
                (why.empty() ? "" : why + "; ") + "the " +
                std::to_string(undone) + (undone == 1 ? " object" : " objects") +
                " dropped for it " + (undone == 1 ? "is" : "are") + " restored");
}

void DropEngine::CommitEach() {
  if (!settings_.commit_each) return;
  const std::size_t place = frames_.size() - 1;
  // A member of a cycle commits only with the cycle's first member, and
  // nothing commits in between: a commit would take it along.
  if (commit_hold_ != kNoHold && commit_hold_ < place) return;
  // Left out, the commit still ends the hold: the walk goes on as after it.
  if (!commits_left_out_) {
    if (listener_ != nullptr) listener_->BeforeCommit();
    main_.Transaction()->CommitRetaining();
  }
  commit_hold_ = kNoHold;
}

}  // namespace mdprune
