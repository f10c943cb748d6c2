// The rules by which a table's columns find what depends on them: the
// objects whose dependencies name the column (views, routines, triggers,
// check constraints, the table's computed columns), the indices on it and
// the keys whose index it is in (with the foreign keys that reference
// them, see ConstraintRule). Members of DropEngine: what they find is
// dropped through DropRow, as any dependent.

#include <string>
#include <vector>

#include "engine/drop_engine.h"
#include "objects/column_name.h"

namespace mdprune {
namespace {

// The column made of a computed field (rdb$dependent_type 3): the relation
// whose column it is, with its kind (1 a view, 0 a table), and the column.
// A view's column that selects another relation's column shares that
// column's field, and its row may come first: the column made of the field
// is a table's (its computed column), or else the view's own expression,
// the one view column based on no other (no rdb$base_field); a column
// that only selects it comes last. A field whose column is gone no longer
// exists.
const char kRelationOfField[] =
    "select rf.rdb$relation_name, iif(r.rdb$view_blr is null, 0, 1), rf.rdb$field_name "
    "from rdb$relation_fields rf "
    "join rdb$relations r on r.rdb$relation_name = rf.rdb$relation_name "
    "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
    "where rf.rdb$field_source = ? and f.rdb$computed_blr is not null "
    "order by iif(r.rdb$view_blr is null, 0, iif(rf.rdb$base_field is null, 1, 2))";

constexpr ObjectKind kComputedField = OutsideKind(3);

// What depends on the column of the parameters table, column (given
// twice): the dependency rows that name the column (a trigger of a check
// constraint standing for its constraint, column 2, and the triggers of a
// view's WITH CHECK OPTION left to their view), then the indices on it,
// a key's index standing for its key.
const char kColumnDependents[] =
    "select d.rdb$dependent_name, d.rdb$dependent_type, cc.rdb$constraint_name "
    "from rdb$dependencies d left join rdb$check_constraints cc "
    "on d.rdb$dependent_type = 2 and cc.rdb$trigger_name = d.rdb$dependent_name "
    "where d.rdb$depended_on_name = ? and d.rdb$depended_on_type = 0 "
    "and d.rdb$field_name = ? "
    "and not (d.rdb$dependent_type = 2 and exists(select * from rdb$triggers t "
    "where t.rdb$trigger_name = d.rdb$dependent_name and t.rdb$system_flag = 5)) "
    "union all "
    "select s.rdb$index_name, cast(10 as smallint), c.rdb$constraint_name "
    "from rdb$index_segments s join rdb$indices i on i.rdb$index_name = s.rdb$index_name "
    "left join rdb$relation_constraints c on c.rdb$index_name = i.rdb$index_name "
    "where i.rdb$relation_name = ? and s.rdb$field_name = ?";

}  // namespace

std::string DropEngine::Unwritable(const ObjectName& name, ObjectKind kind) const {
  return IsColumnKind(kind) ? UnwritableColumn(names_, name) : names_.Unwritable(name.name);
}

void DropEngine::DropDependentRows(const std::vector<CatalogRow>& rows, int depth) {
  for (const CatalogRow& row : rows) {
    if (row.kind != kComputedField) {
      DropRow(row, depth);
      continue;
    }
    CatalogRow owner;
    {
      ibx::TIBStatementPool::Loan sql = queries_.Take(kRelationOfField);
      sql->SetParam(0, row.name.name);
      sql->ExecQuery();
      if (sql->Eof()) continue;
      const std::string relation = names_.FromCatalog(sql->Fields(0).AsString());
      owner = sql->Fields(1).AsInteger() == 1
                  ? CatalogRow{relation, kView}
                  : CatalogRow{ObjectName(relation,
                                          names_.FromCatalog(sql->Fields(2).AsString())),
                               kComputedColumn};
    }
    DropRow(owner, depth);
  }
}

DropEngine::DropStatement DropEngine::ColumnRule(const ObjectName& name, ObjectKind kind,
                                                 int depth) {
  const std::string& table = name.table;
  const std::string& column = name.name;
  std::vector<CatalogRow> rows;
  ReadDependents(kColumnDependents, {table, column, table, column}, rows);
  // The table's computed columns that read the column and lost their rows
  // (see computed_sources.cc), as if the rows were there.
  ReadComputedCallers(column, table, rows);
  SortRows(rows.begin(), rows.end());
  DropDependentRows(rows, depth);
  DropStatement statement;
  if (kind == kComputedColumn) {
    statement.text = "alter table " + names_.Write(table) + " drop " + names_.Write(column);
  }
  return statement;
}

}  // namespace mdprune
