// The SQL expressions of a row's facts, and the decoding of their value.

#include "scans/row_facts.h"

#include "objects/object_kind.h"

namespace mdprune {
namespace {

constexpr std::int64_t kExists = 1;
constexpr std::int64_t kNoDependents = 2;

// The kinds that only their own drop statement removes.
constexpr ObjectKind kFactKinds[] = {kView, kProcedure, kException, kFunction};

// `text` with its one "?" replaced by `column`.
std::string WithColumn(const std::string& text, const std::string& column) {
  std::string out = text;
  const std::size_t at = out.find('?');
  if (at != std::string::npos) out.replace(at, 1, column);
  return out;
}

bool HasFacts(ObjectKind kind) {
  for (ObjectKind fact_kind : kFactKinds) {
    if (fact_kind == kind) return true;
  }
  return false;
}

// Whether nothing depends on the object of `name_column` of `row`'s kind.
// The dependents counted are every row that names it as of its kind, its
// own and those of package routines of the same name included: more than
// the dependents query takes, never fewer.
std::string NoDependents(const KindRow& row, const std::string& name_column) {
  return "(case when exists(select * from rdb$dependencies x "
         "where x.rdb$depended_on_name = " + name_column +
         " and x.rdb$depended_on_type in (" + row.catalog_types + ")) then 0 else " +
         std::to_string(kNoDependents) + " end)";
}

}  // namespace

std::string RowFactsColumn(const std::string& name_column, const std::string& type_column) {
  // A simple CASE evaluates only the branch of the row's code, so the rows
  // of other kinds cost nothing more.
  std::string text = "case " + type_column;
  for (ObjectKind kind : kFactKinds) {
    const KindRow* row = FindKind(kind);
    const std::string types = row->catalog_types;
    const std::string code = types.substr(0, types.find(','));
    text += " when " + code + " then (case when exists(" + WithColumn(row->exists, name_column) +
            ") then " + std::to_string(kExists) + " else 0 end) + " +
            NoDependents(*row, name_column);
  }
  return text + " else 0 end";
}

std::string ExistingRowFactsColumn(ObjectKind kind, const std::string& name_column) {
  if (!HasFacts(kind)) return "0";
  return std::to_string(kExists) + " + " + NoDependents(*FindKind(kind), name_column);
}

RowFacts DecodeRowFacts(std::int64_t value) {
  RowFacts facts;
  facts.exists = (value & kExists) != 0;
  // Nothing depending on an object that is gone says nothing.
  facts.no_dependents = facts.exists && (value & kNoDependents) != 0;
  return facts;
}

}  // namespace mdprune
