#include "dry_run.h"

#include <algorithm>
#include <set>
#include <utility>

#include "EIBError.h"
#include "IBErrorCodes.h"
#include "TIBDatabase.h"
#include "TIBTransaction.h"
#include "object_kind.h"
#include "stack.h"

namespace mdprune {
namespace {

const char kStart[] = "MDPRUNE_DRY_RUN";

// What still depends on an index: what names it in a plan.
const char kIndexUsers[] =
    "select d.rdb$dependent_name, d.rdb$dependent_type from rdb$dependencies d "
    "where d.rdb$depended_on_name = ? and d.rdb$depended_on_type = 10";

// What an expression index names (catalog type 6), with the package of a
// package's function.
const char kIndexNeeds[] =
    "select d.rdb$depended_on_name, d.rdb$depended_on_type, d.rdb$package_name "
    "from rdb$dependencies d where d.rdb$dependent_name = ? "
    "and d.rdb$dependent_type = 6";

// What an object of the catalog types `types` names.
std::string NeedsQuery(const std::string& types) {
  return "select d.rdb$depended_on_name, d.rdb$depended_on_type, d.rdb$package_name "
         "from rdb$dependencies d where d.rdb$dependent_name = ? "
         "and d.rdb$dependent_type in (" + types + ")";
}

// What depends on an object of the catalog types `types`, outside packages.
std::string UsersQuery(const std::string& types) {
  return "select d.rdb$dependent_name, d.rdb$dependent_type from rdb$dependencies d "
         "where d.rdb$depended_on_name = ? and d.rdb$depended_on_type in (" + types +
         ") and d.rdb$package_name is null";
}

// What depends on a package: on its header or body, or on one of its
// functions or procedures.
const char kPackageUsers[] =
    "select d.rdb$dependent_name, d.rdb$dependent_type from rdb$dependencies d "
    "where (d.rdb$depended_on_name = ? and d.rdb$depended_on_type in (18, 19)) "
    "or d.rdb$package_name = ?";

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
      names_(names),
      console_(console),
      hook_(std::move(hook)),
      queries_(main.Database(), main.Transaction()) {
  sql_.SetDatabase(main.Database());
  sql_.SetTransaction(main.Transaction());
  Execute(std::string("savepoint ") + kStart);
}

void DryRun::Execute(const std::string& text) {
  sql_.SQL.Clear();
  sql_.SQL.Add(text);
  sql_.ExecImmediate();
}

std::vector<std::string> DryRun::StillUsedBy(const std::string& what,
                                             const std::string& query,
                                             const std::vector<std::string>& params) {
  std::vector<std::pair<std::string, ObjectKind>> users;
  {
    ibx::TIBStatementPool::Loan sql = queries_.Take(query);
    for (std::size_t i = 0; i < params.size(); ++i) sql->SetParam(i, params[i]);
    sql->ExecQuery();
    while (!sql->Eof()) {
      users.emplace_back(names_.FromCatalog(sql->Fields(0).AsString()),
                         KindOfDependent(sql->Fields(1).AsInteger()));
      sql->Next();
    }
  }
  // The rows of what the run dropped stay until the commit: only users
  // that still exist count.
  std::vector<std::string> lines;
  std::set<std::pair<std::string, ObjectKind>> seen;
  for (const auto& user : users) {
    if (!seen.insert(user).second) continue;
    const KindRow* kind = FindKind(user.second);
    bool exists = true;
    if (kind != nullptr) {
      ibx::TIBStatementPool::Loan sql = queries_.Take(kind->exists);
      sql->SetParam(0, user.first);
      sql->ExecQuery();
      exists = !sql->Eof();
    }
    if (exists) {
      lines.push_back("dry run: " + what + " is still used by " + KindNoun(user.second) +
                      " " + user.first);
    }
  }
  return lines;
}

std::vector<std::string> DryRun::IndexUsers(const std::vector<ExecutedDrop>& executed) {
  std::vector<std::string> lines;
  std::set<std::string> indices;
  for (const ExecutedDrop& drop : executed) {
    if (drop.index.empty() || !indices.insert(drop.index).second) continue;
    for (std::string& line : StillUsedBy("index " + drop.index, kIndexUsers, {drop.index})) {
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

std::vector<bool> DryRun::HeldByIndices(const std::vector<ExecutedDrop>& executed) {
  std::vector<bool> held(executed.size(), false);
  // The objects the put-back indices name, then what those name: each
  // (name, kind) read once.
  std::vector<std::pair<std::string, ObjectKind>> pending;
  std::set<std::pair<std::string, ObjectKind>> reached;
  auto read_needs = [&](const std::string& query, const std::string& name) {
    ibx::TIBStatementPool::Loan sql = queries_.Take(query);
    sql->SetParam(0, name);
    sql->ExecQuery();
    while (!sql->Eof()) {
      const ibx::TIBXSQLVAR package = sql->Fields(2);
      std::pair<std::string, ObjectKind> need =
          package.IsNull() ? std::make_pair(names_.FromCatalog(sql->Fields(0).AsString()),
                                            KindOfDependent(sql->Fields(1).AsInteger()))
                           : std::make_pair(names_.FromCatalog(package.AsString()), kPackage);
      if (reached.insert(need).second) pending.push_back(std::move(need));
      sql->Next();
    }
  };
  std::set<std::string> indices;
  for (const ExecutedDrop& drop : executed) {
    if (!drop.index.empty() && indices.insert(drop.index).second) {
      read_needs(kIndexNeeds, drop.index);
    }
  }
  while (!pending.empty()) {
    const std::pair<std::string, ObjectKind> need = pending.back();
    pending.pop_back();
    bool dropped = false;
    for (std::size_t i = 0; i < executed.size(); ++i) {
      // A package's body goes with its header: the header stays, so does
      // the body.
      const bool same = executed[i].name == need.first &&
                        (executed[i].kind == need.second ||
                         (need.second == kPackage && executed[i].kind == kPackageBody));
      if (same && executed[i].index.empty() && !held[i]) {
        held[i] = true;
        dropped = true;
      }
    }
    const KindRow* kind = FindKind(need.second);
    if (dropped && kind != nullptr && kind->catalog_types[0] != '\0') {
      read_needs(NeedsQuery(kind->catalog_types), need.first);
    }
  }
  return held;
}

std::vector<std::string> DryRun::HeldUsers(const std::vector<ExecutedDrop>& executed,
                                           const std::vector<bool>& held) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < executed.size(); ++i) {
    const KindRow* kind = FindKind(executed[i].kind);
    if (!held[i] || kind == nullptr || executed[i].kind == kPackageBody) continue;
    const std::string what = KindNoun(executed[i].kind) + " " + executed[i].name;
    std::vector<std::string> found =
        executed[i].kind == kPackage
            ? StillUsedBy(what, kPackageUsers, {executed[i].name, executed[i].name})
            : StillUsedBy(what, UsersQuery(kind->catalog_types), {executed[i].name});
    for (std::string& line : found) lines.push_back(std::move(line));
  }
  return lines;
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

int DryRun::Finish(const std::vector<ExecutedDrop>& executed, bool commit_each_given) {
  ibx::TIBTransaction& transaction = *main_.Transaction();
  bool would_commit = true;
  bool indices = false;
  for (const ExecutedDrop& drop : executed) indices = indices || !drop.index.empty();
  if (indices) {
    const std::vector<bool> held = HeldByIndices(executed);
    std::vector<std::string> lines = IndexUsers(executed);
    for (std::string& line : HeldUsers(executed, held)) lines.push_back(std::move(line));
    for (const std::string& line : lines) {
      console_.Line(line);
      would_commit = false;
    }
    Execute(std::string("rollback to savepoint ") + kStart);
    for (std::size_t i = 0; i < executed.size(); ++i) {
      if (!executed[i].index.empty() || held[i]) continue;
      try {
        Execute(executed[i].text);
      } catch (const ibx::EIBError& e) {
        console_.Line(e.what());
        would_commit = false;
      }
    }
  }

  const long long number = transaction.TransactionID();
  // Whether the transaction may be prepared: the prepare went through, or
  // the connection was lost before the server answered.
  bool prepared = true;
  bool answered = true;
  // False when the rollback failed on a connection that still answers.
  bool rolled_back = true;
  {
    HoldTerminationSignals hold;
    try {
      if (hook_) hook_(DryRunStage::kBeforePrepare);
      transaction.Prepare();
      if (hook_) hook_(DryRunStage::kAfterPrepare);
    } catch (const ibx::EIBError& e) {
      console_.Line(e.what());
      would_commit = false;
      answered = !ConnectionLost(e);
      prepared = !answered;
    }
    try {
      transaction.Rollback();
    } catch (const ibx::EIBError& e) {
      console_.Line(e.what());
      rolled_back = ConnectionLost(e);
    }
  }
  Limbo limbo = Limbo::kNotLeft;
  if (prepared && !rolled_back) {
    // Still prepared on a connection that answers: asking would wait for
    // the transaction itself.
    limbo = Limbo::kLeft;
  } else if (prepared) {
    // The client library may report a rollback as done that never reached
    // the server: only the server's own list tells.
    limbo = LimboState(number);
  }
  const std::string database = main_.Database()->DatabaseName;
  const std::string gfix = "gfix -rollback " + std::to_string(number) + " " + database;
  if (limbo == Limbo::kLeft) {
    console_.Line("dry run: the prepared transaction " + std::to_string(number) +
                  " is left in limbo; roll it back with " + gfix);
    return 2;
  }
  std::string line = "dry run: ";
  if (limbo == Limbo::kUnknown) {
    if (!answered) line += "the run ended before the server answered; ";
    console_.Line(line + "the server cannot be asked whether transaction " +
                  std::to_string(number) + " is left in limbo; if gfix -list " + database +
                  " lists it, roll it back with " + gfix);
    return 2;
  }
  line += "nothing was changed";
  if (commit_each_given) line += " (-ce was not applied)";
  if (!answered) {
    line += "; the run ended before the server answered";
  } else {
    line += would_commit ? "; the server would commit these drops"
                         : "; the server would not commit these drops";
  }
  if (indices && answered) {
    line += " (the drops of indices checked against the dependency catalog)";
  }
  console_.Line(line);
  return would_commit ? 0 : 2;
}

}  // namespace mdprune
