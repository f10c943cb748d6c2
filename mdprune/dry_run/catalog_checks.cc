// The dependency queries of a dry run's checks: who still uses what.

#include "dry_run/catalog_checks.h"

#include <set>
#include <utility>

#include "objects/object_kind.h"

namespace mdprune {
namespace {

// What still depends on an index: what names it in a plan.
const char kIndexUsers[] =
    "select d.rdb$dependent_name, d.rdb$dependent_type from rdb$dependencies d "
    "where d.rdb$depended_on_name = ? and d.rdb$depended_on_type = 10";

// What an index's expression (catalog type 6) or, on Firebird 5, its WHERE
// condition (37) names, with the package of a package's function.
const char kIndexNeeds[] =
    "select d.rdb$depended_on_name, d.rdb$depended_on_type, d.rdb$package_name "
    "from rdb$dependencies d where d.rdb$dependent_name = ? "
    "and d.rdb$dependent_type in (6, 37)";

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

// A computed field (catalog type 3) exists while a column is made of it.
const char kComputedFieldExists[] =
    "select 1 from rdb$relation_fields rf where rf.rdb$field_source = ?";

}  // namespace

CatalogChecks::CatalogChecks(ibx::TIBSQL& main, const NameRules& names)
    : names_(names), queries_(main.Database(), main.Transaction()) {}

std::vector<std::string> CatalogChecks::StillUsedBy(const std::string& what,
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
    const bool computed_field = user.second == OutsideKind(3);
    bool exists = true;
    if (kind != nullptr || computed_field) {
      ibx::TIBStatementPool::Loan sql =
          queries_.Take(computed_field ? kComputedFieldExists : kind->exists);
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

std::vector<std::string> CatalogChecks::IndexUsers(const std::vector<ExecutedDrop>& executed) {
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

std::vector<bool> CatalogChecks::HeldByIndices(const std::vector<ExecutedDrop>& executed) {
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
      const bool same = executed[i].name == ObjectName(need.first) &&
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

std::vector<std::string> CatalogChecks::HeldUsers(const std::vector<ExecutedDrop>& executed,
                                                  const std::vector<bool>& held) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < executed.size(); ++i) {
    const KindRow* kind = FindKind(executed[i].kind);
    if (!held[i] || kind == nullptr || executed[i].kind == kPackageBody) continue;
    const std::string& name = executed[i].name.name;
    const std::string what = KindNoun(executed[i].kind) + " " + executed[i].name.Shown();
    std::vector<std::string> found =
        executed[i].kind == kPackage
            ? StillUsedBy(what, kPackageUsers, {name, name})
            : StillUsedBy(what, UsersQuery(kind->catalog_types), {name});
    for (std::string& line : found) lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace mdprune
