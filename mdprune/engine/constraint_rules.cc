// The rules by which table constraints and indices find what depends on
// them: the foreign keys that reference them, and the procedures, triggers
// and check constraints on their table whose source refers to their index.
// Members of DropEngine: the scans' queries find the sources and their lexer
// reads them; what is found is dropped through DropRow, as any dependent.

#include <algorithm>
#include <string>
#include <tuple>

#include "engine/drop_engine.h"
#include "objects/names.h"
#include "scans/source_references.h"
#include "scans/source_scan_queries.h"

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
  if (!index.empty()) DropDependents(index, kIndex, depth, false);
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

const NameSet& DropEngine::IndexNames() {
  if (index_names_ == nullptr) {
    auto names = std::make_unique<NameSet>();
    for (const CatalogRow& row : ReadRows(kIndexNames, {}, kIndex)) names->Insert(row.name.name);
    index_names_ = std::move(names);
  }
  return *index_names_;
}

SourceScans::Rows DropEngine::ReadScan(const char* scan, const std::string& table,
                                       const std::string& term, bool keep) {
  // Loaded before the scan's cursor opens: the kept names are index names.
  const NameSet* indices = keep ? &IndexNames() : nullptr;
  SourceScans::Rows rows;
  ibx::TIBStatementPool::Loan sql = queries_.Take(scan);
  sql->SetParam(0, table);
  sql->ExecQuery();
  while (!sql->Eof()) {
    SourceScans::Row row;
    row.name = names_.FromCatalog(sql->Fields(kScanName).AsString());
    row.kind = sql->Fields(kScanKind).AsInteger();
    row.facts = DecodeRowFacts(sql->Fields(kScanFacts).AsInteger());
    const ibx::TIBXSQLVAR source = sql->Fields(kScanSource);
    row.has_source = !source.IsNull();
    if (row.has_source) row.source = source.AsBlobId();
    row.source_key = (scan == ProcedureScan() ? "p" : "t") +
                     names_.FromCatalog(sql->Fields(kScanOwner).AsString());
    const ibx::TIBXSQLVAR inline_source = sql->Fields(kScanInlineSource);
    if (row.has_source && !inline_source.IsNull()) {
      // A short source came in the row: read now, while it is at hand, so
      // that no row keeps a source (see SourceScans).
      row.read = true;
      if (keep) {
        if (scans_.NamesOf(row.source_key) == nullptr) {
          scans_.KeepNames(row.source_key, NamesIn(inline_source.AsString(), *indices));
        }
        row.names = scans_.NamesOf(row.source_key);
      } else {
        row.refers = mdprune::RefersTo(inline_source.AsString(), term, names_.Dialect());
      }
    }
    rows.push_back(std::move(row));
    sql->Next();
  }
  // In a fixed order, as the other catalog rows (see SortRows).
  std::stable_sort(rows.begin(), rows.end(),
                   [](const SourceScans::Row& a, const SourceScans::Row& b) {
                     return std::tie(a.name, a.kind) < std::tie(b.name, b.kind);
                   });
  ++readings_;
  return rows;
}

std::unordered_set<std::string> DropEngine::NamesIn(const std::string& source,
                                                    const NameSet& indices) const {
  std::unordered_set<std::string> found;
  ForEachReferencedName(source, names_.Dialect(), [&](const std::string& referenced) {
    if (indices.Contains(referenced)) found.insert(referenced);
  });
  return found;
}

bool DropEngine::RefersTo(const SourceScans::Row& row, const std::string& index,
                          bool keep) {
  if (!row.has_source) return false;
  if (!keep) {
    if (row.read) return row.refers;
    return mdprune::RefersTo(blob_.ReadText(row.source), index, names_.Dialect());
  }
  if (row.names != nullptr) return row.names->count(index) != 0;
  const std::unordered_set<std::string>* names = scans_.NamesOf(row.source_key);
  if (names == nullptr) {
    // A long source, read once: what is kept is the index names it refers
    // to.
    scans_.KeepNames(row.source_key, NamesIn(blob_.ReadText(row.source), IndexNames()));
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
  const bool keep = keep_scans_ && IndexNames().Contains(term);
  for (const char* scan : {ProcedureScan(), TriggerScan(), CheckScan()}) {
    std::shared_ptr<const SourceScans::Rows> rows;
    if (keep) {
      rows = scans_.Find(scan, table);
      if (rows == nullptr) {
        rows = scans_.Keep(scan, table, ReadScan(scan, table, term, keep), readings_);
      }
    } else {
      rows = std::make_shared<const SourceScans::Rows>(ReadScan(scan, table, term, keep));
    }
    for (const SourceScans::Row& row : *rows) {
      // A source read with its row that does not refer to the term is done
      // with: no lookup of its object, which for a table of thousands of
      // sources, scanned for each of its indices, was most of the scan's
      // time.
      if (row.read && !RefersTo(row, term, keep)) continue;
      // An object gone already, or in progress, would be passed over: its
      // source need not be read. One that stayed keeps the object if it
      // refers to it.
      CatalogRow object{row.name, row.kind, row.facts};
      const std::string lookup =
          names_.LookupForm(DroppedObjects::Key(object.name, object.kind));
      if (Seen(lookup) && !Stayed(lookup)) continue;
      if (RefersTo(row, term, keep)) DropRow(object, depth);
    }
  }
}

}  // namespace mdprune
