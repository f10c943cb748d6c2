// The computed columns that call a routine, or use a column of their table,
// where the catalog no longer says so: members of DropEngine, which takes
// what they find as any dependent.
//
// A view's column that selects a table's computed column shares that
// column's field; when the view is dropped and the drop committed, the
// server deletes every dependency row of the field (dependent type 3), also
// those that the table's column needs: what the computed expression calls
// then has no dependent in the catalog, nor have the table's columns that it
// reads, and their drops pass and break the table. The computed sources of
// such fields are read instead.
//
// A view's expression column has a field of its own, which a view that
// selects the column shares: the drop of that view, committed, takes the
// rows of the expression (what it calls, the columns it reads) in the same
// way. The view's own rows say only which relations it reads, so a routine
// that the expression calls looked free, and its drop passed and broke the
// view. The sources of views with such a field are read for the routines
// that no row left names.

#include <cstddef>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/drop_engine.h"
#include "scans/source_references.h"

namespace mdprune {
namespace {

// The computed fields of user tables' columns of which no dependency row is
// left, with their sources: only those can have lost what they call (the
// loss takes every row of the field, and a computed expression that calls
// anything has a row for it while nothing is lost). A field that is a view's
// column too is also the table's (see kRelationOfField). Column 2: the
// table whose column the field is.
const char kOrphanedComputedFields[] =
    "select f.rdb$field_name, f.rdb$computed_source, rf.rdb$relation_name from rdb$fields f "
    "join rdb$relation_fields rf on rf.rdb$field_source = f.rdb$field_name "
    "join rdb$relations r on r.rdb$relation_name = rf.rdb$relation_name "
    "where f.rdb$computed_blr is not null and f.rdb$computed_source is not null "
    "and r.rdb$view_blr is null and coalesce(r.rdb$system_flag, 0) = 0 "
    "and not exists(select * from rdb$dependencies d "
    "where d.rdb$dependent_name = f.rdb$field_name and d.rdb$dependent_type = 3)";

// The user views that have an expression column (no rdb$base_field) whose
// field has no dependency row left, with their sources and the first such
// field, which stands for the view as its rows would.
const char kOrphanedViewFields[] =
    "select * from (select v.rdb$relation_name, v.rdb$view_source, "
    "(select min(rf.rdb$field_source) from rdb$relation_fields rf "
    "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
    "where rf.rdb$relation_name = v.rdb$relation_name and rf.rdb$base_field is null "
    "and f.rdb$computed_blr is not null "
    "and not exists(select * from rdb$dependencies d "
    "where d.rdb$dependent_name = f.rdb$field_name and d.rdb$dependent_type = 3)) field "
    "from rdb$relations v where v.rdb$view_blr is not null and v.rdb$view_source is not null "
    "and coalesce(v.rdb$system_flag, 0) = 0) where field is not null";

// The routines and packages (procedure 5, function 15, package 18 and its
// body 19) that views' rows still name: those of their expression columns'
// fields and their own; a packaged routine's row names it with its package
// (rdb$package_name), by which it is reached. Column 0: the view (for a
// view's own row, any dependent of type 1 that is one).
const char kRoutinesNamedByViews[] =
    "select rf.rdb$relation_name, coalesce(d.rdb$package_name, d.rdb$depended_on_name) "
    "from rdb$relation_fields rf "
    "join rdb$relations v on v.rdb$relation_name = rf.rdb$relation_name "
    "join rdb$dependencies d on d.rdb$dependent_name = rf.rdb$field_source "
    "and d.rdb$dependent_type = 3 "
    "where v.rdb$view_blr is not null and rf.rdb$base_field is null "
    "and d.rdb$depended_on_type in (5, 15, 18, 19) "
    "union select d.rdb$dependent_name, coalesce(d.rdb$package_name, d.rdb$depended_on_name) "
    "from rdb$dependencies d "
    "where d.rdb$dependent_type = 1 and d.rdb$depended_on_type in (5, 15, 18, 19)";

constexpr ObjectKind kComputedField = OutsideKind(3);

}  // namespace

const std::vector<DropEngine::ComputedSource>& DropEngine::OrphanedComputedSources() {
  if (keep_scans_ && orphaned_computed_ != nullptr) return *orphaned_computed_;
  std::vector<ComputedSource> found;
  std::vector<ibx::TBlobId> blobs;
  {
    ibx::TIBStatementPool::Loan sql = queries_.Take(kOrphanedComputedFields);
    sql->ExecQuery();
    while (!sql->Eof()) {
      ComputedSource computed;
      computed.field = names_.FromCatalog(sql->Fields(0).AsString());
      computed.table = names_.FromCatalog(sql->Fields(2).AsString());
      found.push_back(std::move(computed));
      blobs.push_back(sql->Fields(1).AsBlobId());
      sql->Next();
    }
  }
  const std::size_t tables = found.size();
  {
    ibx::TIBStatementPool::Loan sql = queries_.Take(kOrphanedViewFields);
    sql->ExecQuery();
    while (!sql->Eof()) {
      ComputedSource view;
      view.field = names_.FromCatalog(sql->Fields(2).AsString());
      view.table = names_.FromCatalog(sql->Fields(0).AsString());
      view.view = true;
      found.push_back(std::move(view));
      blobs.push_back(sql->Fields(1).AsBlobId());
      sql->Next();
    }
  }
  // Only a view that has lost rows needs to know what the rows left name,
  // so that it is added for the routines they do not.
  if (found.size() > tables) {
    std::unordered_map<std::string, std::size_t> views;
    for (std::size_t i = tables; i < found.size(); ++i) views[found[i].table] = i;
    ibx::TIBStatementPool::Loan sql = queries_.Take(kRoutinesNamedByViews);
    sql->ExecQuery();
    while (!sql->Eof()) {
      const auto view = views.find(names_.FromCatalog(sql->Fields(0).AsString()));
      if (view != views.end()) {
        found[view->second].named.insert(names_.FromCatalog(sql->Fields(1).AsString()));
      }
      sql->Next();
    }
  }
  // Read after the queries are closed, as every catalog query is read
  // whole first; a computed source is short, a view's mostly too.
  for (std::size_t i = 0; i < found.size(); ++i) found[i].source = blob_.ReadText(blobs[i]);
  orphaned_computed_ = std::make_unique<std::vector<ComputedSource>>(std::move(found));
  return *orphaned_computed_;
}

void DropEngine::ReadComputedCallers(const std::string& name, const std::string& table,
                                     std::vector<CatalogRow>& rows) {
  for (const ComputedSource& computed : OrphanedComputedSources()) {
    if (computed.view) {
      // The rows lost named the columns the expression reads too, but a
      // name in a view's source may be a column of any relation it reads:
      // only routines are looked for. A routine that a row left names
      // reaches the view through that row.
      if (!table.empty() || computed.named.count(name) != 0) continue;
    } else if (!table.empty() && computed.table != table) {
      continue;
    }
    // A view runs no statement of its own: a name in its literals calls
    // nothing.
    const bool refers = computed.view
                            ? mdprune::CodeRefersTo(computed.source, name, names_.Dialect())
                            : mdprune::RefersTo(computed.source, name, names_.Dialect());
    if (refers) {
      rows.push_back({computed.field, kComputedField});
    }
  }
}

}  // namespace mdprune
