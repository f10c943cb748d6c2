// The rules by which table constraints and indices find what depends on
// them: the foreign keys that reference them, and the procedures, triggers
// and check constraints on their table whose source refers to their index.

#include <string>

#include "drop_engine.h"
#include "names.h"
#include "source_references.h"

namespace mdprune {
namespace {

const char kConstraintLookup[] =
    "select c.rdb$constraint_type, c.rdb$relation_name, c.rdb$index_name "
    "from rdb$relation_constraints c where c.rdb$constraint_name = ?";

const char kIndexLookup[] =
    "select i.rdb$relation_name from rdb$indices i where i.rdb$index_name = ?";

const char kForeignKeyQuery[] =
    "select rc.rdb$constraint_name from rdb$ref_constraints rc "
    "where rc.rdb$const_name_uq = ?";

const char kIndexNames[] = "select i.rdb$index_name from rdb$indices i";

// Each scan lists, for a table: the dependent's name, its kind, its source,
// and the trigger or procedure that the source belongs to.
const char kProcedureScan[] =
    "select d.rdb$dependent_name, d.rdb$dependent_type, p.rdb$procedure_source, "
    "p.rdb$procedure_name "
    "from rdb$dependencies d join rdb$procedures p "
    // A dependent of kind 5 is a procedure of no package; saying so lets the
    // server find it by its index (package name, name) instead of reading
    // every procedure for each row.
    "on d.rdb$dependent_name = p.rdb$procedure_name and p.rdb$package_name is null "
    "where d.rdb$depended_on_name = ? and d.rdb$dependent_type = 5 "
    "and d.rdb$field_name is null";

const char kTriggerScan[] =
    "select d.rdb$dependent_name, d.rdb$dependent_type, t.rdb$trigger_source, "
    "t.rdb$trigger_name "
    "from rdb$dependencies d join rdb$triggers t "
    "on d.rdb$dependent_name = t.rdb$trigger_name "
    "where d.rdb$depended_on_name = ? and d.rdb$dependent_type = 2 "
    "and d.rdb$field_name is null "
    "and not exists(select * from rdb$check_constraints cc "
    "where cc.rdb$trigger_name = t.rdb$trigger_name)";

const char kCheckScan[] =
    "select cc.rdb$constraint_name, cast(4 as smallint), t.rdb$trigger_source, "
    "t.rdb$trigger_name "
    "from rdb$dependencies d join rdb$triggers t "
    "on d.rdb$dependent_name = t.rdb$trigger_name "
    "join rdb$check_constraints cc on t.rdb$trigger_name = cc.rdb$trigger_name "
    "where d.rdb$depended_on_name = ? and d.rdb$dependent_type = 2 "
    "and d.rdb$field_name is null";

}  // namespace

DropEngine::DropStatement DropEngine::ConstraintRule(const std::string& name,
                                                     int depth) {
  std::string type, table, index;
  {
    ibx::TIBStatementPool::Loan sql = queries_.Take(kConstraintLookup);
    sql->SetParam(0, name);
    sql->ExecQuery();
    if (!sql->Eof()) {
      type = TrimControls(sql->Fields(0).AsString());
      table = names_.Exact() ? names_.FromCatalog(sql->Fields(1).AsString())
                             : TrimControls(sql->Fields(1).AsString());
      index = names_.Exact() ? names_.FromCatalog(sql->Fields(2).AsString())
                             : TrimControls(sql->Fields(2).AsString());
    }
  }

  DropStatement statement;
  // The table name goes into the statement too; one that could change it
  // gets no statement, and the constraint's dependents stay.
  if (!table.empty() && !names_.Unwritable(table).empty()) {
    statement.refusal = "cannot drop constraint \"" + name + "\": the table name \"" +
                        table + "\" is not a plain identifier";
    return statement;
  }
  if (type == "PRIMARY KEY" || type == "UNIQUE") {
    for (const CatalogRow& row : ReadRows(kForeignKeyQuery, {name}, kConstraint)) {
      DropRow(row, depth);
    }
  }
  if (type != "CHECK") ScanSources(table, index, depth);
  // The constraint's index goes with it: what the catalog lists as using
  // the index (a plan of a table's computed column, of a view) must go
  // first, or keep the constraint.
  if (!index.empty()) DropDependents(index, kIndex, depth);
  statement.text = "alter table " + names_.Write(table) + " drop constraint " +
                   names_.Write(name);
  statement.index = index;
  return statement;
}

DropEngine::DropStatement DropEngine::IndexRule(const std::string& name, int depth) {
  std::string table;
  {
    ibx::TIBStatementPool::Loan sql = queries_.Take(kIndexLookup);
    sql->SetParam(0, name);
    sql->ExecQuery();
    if (!sql->Eof()) {
      table = names_.Exact() ? names_.FromCatalog(sql->Fields(0).AsString())
                             : TrimControls(sql->Fields(0).AsString());
    }
  }
  for (const CatalogRow& row : ReadRows(kForeignKeyQuery, {name}, kConstraint)) {
    DropRow(row, depth);
  }
  ScanSources(table, name, depth);

  DropStatement statement;
  statement.text = "drop index " + names_.Write(name);
  statement.index = name;
  return statement;
}

const std::unordered_set<std::string>& DropEngine::IndexNames() {
  if (index_names_ == nullptr) {
    auto names = std::make_unique<std::unordered_set<std::string>>();
    for (const CatalogRow& row : ReadRows(kIndexNames, {}, kIndex)) names->insert(row.name);
    index_names_ = std::move(names);
  }
  return *index_names_;
}

SourceScans::Rows DropEngine::ReadScan(const char* scan, const std::string& table) {
  SourceScans::Rows rows;
  ibx::TIBStatementPool::Loan sql = queries_.Take(scan);
  sql->SetParam(0, table);
  sql->ExecQuery();
  while (!sql->Eof()) {
    SourceScans::Row row;
    row.name = names_.FromCatalog(sql->Fields(0).AsString());
    row.kind = sql->Fields(1).AsInteger();
    const ibx::TIBXSQLVAR source = sql->Fields(2);
    row.has_source = !source.IsNull();
    if (row.has_source) row.source = source.AsBlobId();
    row.source_key = (scan == kProcedureScan ? "p" : "t") +
                     names_.FromCatalog(sql->Fields(3).AsString());
    rows.push_back(std::move(row));
    sql->Next();
  }
  ++readings_;
  return rows;
}

bool DropEngine::RefersTo(const SourceScans::Row& row, const std::string& index,
                          bool keep) {
  if (!row.has_source) return false;
  if (!keep) return mdprune::RefersTo(blob_.ReadText(row.source), index, names_.Dialect());
  const std::unordered_set<std::string>* names = scans_.NamesOf(row.source_key);
  if (names == nullptr) {
    // Read once: what is kept is the index names the source refers to.
    const std::unordered_set<std::string>& indices = IndexNames();
    std::unordered_set<std::string> found;
    ForEachReferencedName(blob_.ReadText(row.source), names_.Dialect(),
                          [&](const std::string& referenced) {
                            if (indices.count(referenced) != 0) found.insert(referenced);
                          });
    scans_.KeepNames(row.source_key, std::move(found));
    names = scans_.NamesOf(row.source_key);
  }
  return names->count(index) != 0;
}

void DropEngine::ScanSources(const std::string& table, const std::string& term,
                             int depth) {
  // Nothing refers to an empty name; and a table without a name has no
  // dependents.
  if (term.empty() || table.empty()) return;
  // The kept names hold only index names of the catalog; any other term is
  // looked for live.
  const bool keep = keep_scans_ && IndexNames().count(term) != 0;
  for (const char* scan : {kProcedureScan, kTriggerScan, kCheckScan}) {
    std::shared_ptr<const SourceScans::Rows> rows;
    if (keep) {
      rows = scans_.Find(scan, table);
      if (rows == nullptr) rows = scans_.Keep(scan, table, ReadScan(scan, table), readings_);
    } else {
      rows = std::make_shared<const SourceScans::Rows>(ReadScan(scan, table));
    }
    for (const SourceScans::Row& row : *rows) {
      // An object gone already, or in progress, would be passed over: its
      // source need not be read. One that stayed keeps the object if it
      // refers to it.
      CatalogRow object{row.name, row.kind};
      const std::string lookup =
          names_.LookupForm(DroppedObjects::Key(object.name, object.kind));
      if (Seen(lookup) && !Stayed(lookup)) continue;
      if (RefersTo(row, term, keep)) DropRow(object, depth);
    }
  }
}

}  // namespace mdprune
