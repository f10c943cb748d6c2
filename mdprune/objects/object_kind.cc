// The kind table's rows, and the catalog's dependent codes mapped onto kinds.

#include "objects/object_kind.h"

#include <initializer_list>

namespace mdprune {
namespace {

// Literals in single quotes: the queries mean the same in both dialects.
const KindRow kKinds[] = {
    {kView, "1, 0", "(v)", "-v", "view", "drop view %s",
     "select distinct v.rdb$view_name from rdb$view_relations v",
     "select 1 from rdb$relations r where r.rdb$relation_name = ? "
     "and r.rdb$view_blr is not null"},
    {kProcedure, "5", "(p)", "-p", "procedure", "drop procedure %s",
     // Procedures of a package go with their package.
     "select p.rdb$procedure_name from rdb$procedures p "
     "where (p.rdb$system_flag is null or p.rdb$system_flag = 0) "
     "and p.rdb$package_name is null",
     "select 1 from rdb$procedures p where p.rdb$procedure_name = ? "
     "and p.rdb$package_name is null"},
    {kTrigger, "2", "(t)", "-t", "trigger", "drop trigger %s",
     "select t.rdb$trigger_name from rdb$triggers t "
     "where (t.rdb$system_flag is null or t.rdb$system_flag = 0) "
     "and not exists(select * from rdb$check_constraints cc "
     "where cc.rdb$trigger_name = t.rdb$trigger_name)",
     "select 1 from rdb$triggers t where t.rdb$trigger_name = ?"},
    {kIndex, "10", "(i)", "-i", "index", "drop index %s",
     "select i.rdb$index_name from rdb$indices i "
     "where (i.rdb$system_flag is null or i.rdb$system_flag = 0) "
     "and i.rdb$index_name not starting with 'RDB$' "
     "and not exists(select * from rdb$relation_constraints rc "
     "where rc.rdb$index_name = i.rdb$index_name)",
     "select 1 from rdb$indices i where i.rdb$index_name = ?"},
    {kConstraint, "", "(c)", "-c", "constraint", "alter table %s drop constraint %s",
     // Only constraints of user tables: the system tables carry UNIQUE and
     // PRIMARY KEY constraints of their own, which the server never lets go.
     "select c.rdb$constraint_name from rdb$relation_constraints c "
     "where c.rdb$constraint_type in "
     "('CHECK', 'FOREIGN KEY', 'UNIQUE', 'PRIMARY KEY') "
     "and exists(select * from rdb$relations r "
     "where r.rdb$relation_name = c.rdb$relation_name "
     "and (r.rdb$system_flag is null or r.rdb$system_flag = 0))",
     "select 1 from rdb$relation_constraints c where c.rdb$constraint_name = ?"},
    {kException, "7", "(x)", "-x", "exception", "drop exception %s",
     "select e.rdb$exception_name from rdb$exceptions e "
     "where e.rdb$system_flag is null or e.rdb$system_flag = 0",
     "select 1 from rdb$exceptions e where e.rdb$exception_name = ?"},
    {kFunction, "15", "(f)", "-f", "function", "drop external function %s",
     // Functions of a package go with their package.
     "select f.rdb$function_name from rdb$functions f "
     "where (f.rdb$system_flag is null or f.rdb$system_flag = 0) "
     "and f.rdb$package_name is null",
     "select 1 from rdb$functions f where f.rdb$function_name = ? "
     "and f.rdb$package_name is null"},
    {kPackage, "18, 19", "(k)", "-k", "package", "drop package %s",
     "select p.rdb$package_name from rdb$packages p "
     "where p.rdb$system_flag is null or p.rdb$system_flag = 0",
     "select 1 from rdb$packages p where p.rdb$package_name = ?"},
    {kPackageBody, "19", "(kb)", nullptr, "package body", "drop package body %s", nullptr,
     "select 1 from rdb$packages p where p.rdb$package_name = ? "
     "and (p.rdb$valid_body_flag is not null "
     "or p.rdb$package_body_source is not null)"},
    // The columns' drops are the engine's own (column_rules.cc).
    {kComputedColumn, "", "(cc)", nullptr, "computed column", "", nullptr,
     "select 1 from rdb$relation_fields rf join rdb$fields f "
     "on f.rdb$field_name = rf.rdb$field_source "
     "join rdb$relations r on r.rdb$relation_name = rf.rdb$relation_name "
     "where rf.rdb$relation_name = ? and rf.rdb$field_name = ? "
     "and f.rdb$computed_blr is not null and r.rdb$view_blr is null"},
    {kColumn, "", "(col)", "-column", "column", "", nullptr,
     "select 1 from rdb$relation_fields rf join rdb$relations r "
     "on r.rdb$relation_name = rf.rdb$relation_name "
     "where rf.rdb$relation_name = ? and rf.rdb$field_name = ? "
     "and r.rdb$view_blr is null"},
};

// Usage order of the option lists.
const KindRow* const kListed[] = {&kKinds[0], &kKinds[1], &kKinds[2], &kKinds[3],
                                  &kKinds[4], &kKinds[5], &kKinds[6], &kKinds[7],
                                  &kKinds[10], nullptr};

struct DependentCode {
  int catalog_type;
  ObjectKind kind;
};

// rdb$dependent_type codes that stand for a kind of the table; Firebird 3
// defines 0 to 19. Of the others, 0 (a table), 3 (a computed column) and 4
// (a domain's CHECK, not a table's: those stand in the catalog as their
// triggers, code 2) occur as dependents. Firebird 5's partial index names
// what its WHERE condition reads as code 37, its index's, as an expression
// index names what its expression reads as 6.
const DependentCode kDependentCodes[] = {
    {1, kView},       {2, kTrigger},  {5, kProcedure}, {6, kIndex},
    {7, kException},  {10, kIndex},   {15, kFunction}, {18, kPackage},
    {19, kPackageBody}, {37, kIndex},
};

}  // namespace

const KindRow* FindKind(ObjectKind kind) {
  for (const KindRow& row : kKinds) {
    if (row.kind == kind) return &row;
  }
  return nullptr;
}

const KindRow* const* ListedKinds() { return kListed; }

ObjectKind KindOfDependent(int catalog_type) {
  for (const DependentCode& code : kDependentCodes) {
    if (code.catalog_type == catalog_type) return code.kind;
  }
  return OutsideKind(catalog_type);
}

std::string CatalogTypes(ObjectKind kind) {
  const KindRow* row = FindKind(kind);
  if (row != nullptr) return row->catalog_types;
  return std::to_string(kind >= kOutsideKinds ? kind - kOutsideKinds : kind);
}

bool IsKnownKind(ObjectKind kind) { return FindKind(kind) != nullptr; }

std::string KindTag(ObjectKind kind) {
  const KindRow* row = FindKind(kind);
  return row != nullptr ? row->tag : "(ERROR)";
}

std::string KindNoun(ObjectKind kind) {
  const KindRow* row = FindKind(kind);
  return row != nullptr ? row->noun : "object";
}

}  // namespace mdprune
