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

#include <cstddef>
#include <string>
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
      found.push_back({names_.FromCatalog(sql->Fields(0).AsString()), "",
                       names_.FromCatalog(sql->Fields(2).AsString())});
      blobs.push_back(sql->Fields(1).AsBlobId());
      sql->Next();
    }
  }
  // Read after the query is closed, as every catalog query is read whole
  // first; a computed source is short.
  for (std::size_t i = 0; i < found.size(); ++i) found[i].source = blob_.ReadText(blobs[i]);
  orphaned_computed_ = std::make_unique<std::vector<ComputedSource>>(std::move(found));
  return *orphaned_computed_;
}

void DropEngine::ReadComputedCallers(const std::string& name, const std::string& table,
                                     std::vector<CatalogRow>& rows) {
  for (const ComputedSource& computed : OrphanedComputedSources()) {
    if (!table.empty() && computed.table != table) continue;
    if (mdprune::RefersTo(computed.source, name, names_.Dialect())) {
      rows.push_back({computed.field, kComputedField});
    }
  }
}

}  // namespace mdprune
