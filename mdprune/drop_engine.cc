#include "drop_engine.h"

#include <cctype>

#include "EIBError.h"
#include "TIBTransaction.h"
#include "names.h"

namespace mdprune {
namespace {

// Catalog queries take the name as a parameter: a name that holds a quote
// must not change what they select.
const char kDependentsQuery[] =
    "select d.rdb$dependent_name, d.rdb$dependent_type from rdb$dependencies d "
    "where d.rdb$depended_on_name = ? and d.rdb$dependent_name <> ? "
    "and d.rdb$field_name is null";

// What the kept source scans may hold: 2 MiB.
constexpr std::size_t kScanBudget = std::size_t{2} << 20;

// True unless the transaction reads what other attachments commit while it
// runs: its isolation is a snapshot, the server's default.
bool IsSnapshot(const ibx::TIBTransaction& transaction) {
  for (const std::string& line : transaction.Params.Lines()) {
    if (line == "read_committed") return false;
  }
  return true;
}

std::string Fill(const std::string& format, const std::string& name) {
  std::string text = format;
  text.replace(text.find("%s"), 2, name);
  return text;
}

// Marks an object as in progress for the life of its call.
class InProgress {
 public:
  InProgress(std::unordered_set<std::string>& set, const std::string& key)
      : set_(set), key_(key) {
    set_.insert(key_);
  }
  ~InProgress() { set_.erase(key_); }
  InProgress(const InProgress&) = delete;
  InProgress& operator=(const InProgress&) = delete;

 private:
  std::unordered_set<std::string>& set_;
  std::string key_;
};

}  // namespace

std::string TreeIndent(int depth) {
  return depth > 1 ? std::string(3 * static_cast<std::size_t>(depth - 1), ' ')
                   : std::string();
}

DropEngine::DropEngine(ibx::TIBSQL& main, const RunSettings& settings,
                       DroppedObjects& dropped, Console& console)
    : main_(main),
      settings_(settings),
      dropped_(dropped),
      console_(console),
      queries_(main.Database(), main.Transaction()),
      keep_scans_(!settings.commit_each && IsSnapshot(*main.Transaction())),
      scans_(kScanBudget) {
  ddl_.SetDatabase(main_.Database());
  ddl_.SetTransaction(main_.Transaction());
}

bool DropEngine::Handled(const std::string& key) const {
  return dropped_.Contains(key) || in_progress_.count(LowerCase(key)) != 0;
}

ibx::TIBStatementPool::Loan DropEngine::Query(
    const char* text, std::initializer_list<std::string> params) {
  ibx::TIBStatementPool::Loan sql = queries_.Take(text);
  std::size_t index = 0;
  for (const std::string& param : params) sql->SetParam(index++, param);
  sql->ExecQuery();
  return sql;
}

void DropEngine::DropObject(const std::string& raw_name, ObjectKind kind, int depth) {
  const std::string name = NormaliseName(raw_name);
  const std::string key = DroppedObjects::Key(name, kind);
  const bool all = name == "*" && IsKnownKind(kind);
  if (Handled(key)) return;

  if (!settings_.silent) console_.Line(TreeIndent(depth) + name + " " + KindTag(kind));
  std::unique_ptr<InProgress> progress;
  if (!all) progress = std::make_unique<InProgress>(in_progress_, LowerCase(key));

  // A name that may not be written into a statement, or that is too long
  // for the catalog to hold, cannot be dropped: its dependents are left
  // alone as well, rather than lost for nothing.
  DropStatement statement;
  if (!all && IsKnownKind(kind) && !IsPlainIdentifier(name)) {
    statement.refusal = "cannot drop " + KindNoun(kind) + " \"" + name +
                        "\": the name is not a plain identifier";
  } else if (!all && IsKnownKind(kind) && name.size() > kMaxNameLength) {
    statement.refusal = "cannot drop " + KindNoun(kind) + " \"" + name +
                        "\": the name is longer than " + std::to_string(kMaxNameLength) +
                        " characters";
  } else {
    if (kind != kConstraint) DropDependents(name, depth);
    if (all) {
      DropAllOfKind(kind, depth);
      return;
    }
    if (kind == kConstraint) {
      statement = ConstraintRule(name, depth);
    } else if (kind == kIndex) {
      statement = IndexRule(name, depth);
    } else if (IsKnownKind(kind)) {
      statement.text = Fill(DropTemplate(kind), name);
    }
  }
  RunDropStatement(statement);
  if (settings_.commit_each) main_.Transaction()->CommitRetaining();
  dropped_.Add(key);
}

void DropEngine::DropEachRow(ibx::TIBSQL& sql, int depth, ObjectKind kind) {
  while (!sql.Eof()) {
    ObjectKind row_kind = kind != 0 ? kind : sql.Fields(1).AsInteger();
    DropObject(sql.Fields(0).AsString(), row_kind, depth + 1);
    sql.Next();
  }
  sql.Close();
}

void DropEngine::DropDependents(const std::string& name, int depth) {
  ibx::TIBStatementPool::Loan sql = Query(kDependentsQuery, {name, name});
  DropEachRow(*sql, depth);
}

void DropEngine::DropAllOfKind(ObjectKind kind, int depth) {
  const std::string query = EnumerationQuery(kind);
  ibx::TIBStatementPool::Loan sql = Query(query.c_str(), {});
  DropEachRow(*sql, depth, kind);
}

void DropEngine::RunDropStatement(const DropStatement& statement) {
  if (!statement.refusal.empty()) {
    console_.Line(statement.refusal);
    return;
  }
  if (statement.text.empty()) return;
  ddl_.SQL.Clear();
  ddl_.SQL.Add(statement.text);
  try {
    ddl_.ExecImmediate();
  } catch (const ibx::EIBError& e) {
    // A refused drop is reported and the run goes on.
    console_.Line(e.what());
  }
}

}  // namespace mdprune
