// The rules by which table constraints and indices find what depends on
// them: the foreign keys that reference them, and the procedures, triggers
// and check constraints on their table whose source names their index.

#include <string>

#include "TIBBlobStream.h"
#include "drop_engine.h"
#include "names.h"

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

const char kProcedureScan[] =
    "select d.rdb$dependent_name, d.rdb$dependent_type, p.rdb$procedure_source "
    "from rdb$dependencies d join rdb$procedures p "
    "on d.rdb$dependent_name = p.rdb$procedure_name "
    "where d.rdb$depended_on_name = ? and d.rdb$dependent_type = 5 "
    "and d.rdb$field_name is null";

const char kTriggerScan[] =
    "select d.rdb$dependent_name, d.rdb$dependent_type, t.rdb$trigger_source "
    "from rdb$dependencies d join rdb$triggers t "
    "on d.rdb$dependent_name = t.rdb$trigger_name "
    "where d.rdb$depended_on_name = ? and d.rdb$dependent_type = 2 "
    "and d.rdb$field_name is null "
    "and not exists(select * from rdb$check_constraints cc "
    "where cc.rdb$trigger_name = t.rdb$trigger_name)";

const char kCheckScan[] =
    "select cc.rdb$constraint_name, cast(4 as smallint), t.rdb$trigger_source "
    "from rdb$dependencies d join rdb$triggers t "
    "on d.rdb$dependent_name = t.rdb$trigger_name "
    "join rdb$check_constraints cc on t.rdb$trigger_name = cc.rdb$trigger_name "
    "where d.rdb$depended_on_name = ? and d.rdb$dependent_type = 2 "
    "and d.rdb$field_name is null";

// Column `index` of the current row, trimmed; empty when there is no row.
std::string Trimmed(const ibx::TIBSQL& sql, std::size_t index) {
  return sql.Eof() ? std::string() : TrimControls(sql.Fields(index).AsString());
}

// The source of `row` upper-cased; a NULL source reads as an empty text.
std::string UpperSource(ibx::TIBBlobStream& blob, const SourceScans::Row& row) {
  return row.has_source ? UpperCase(blob.ReadText(row.source)) : std::string();
}

}  // namespace

DropEngine::DropStatement DropEngine::ConstraintRule(const std::string& name,
                                                     int depth) {
  std::string type, table, index;
  {
    ibx::TIBStatementPool::Loan sql = Query(kConstraintLookup, {name});
    type = Trimmed(*sql, 0);
    table = Trimmed(*sql, 1);
    index = Trimmed(*sql, 2);
  }

  DropStatement statement;
  // The table name goes into the statement too; one that could change it
  // gets no statement, and the constraint's dependents stay.
  if (!table.empty() && !IsPlainIdentifier(table)) {
    statement.refusal = "cannot drop constraint \"" + name + "\": the table name \"" +
                        table + "\" is not a plain identifier";
    return statement;
  }
  if (type == "PRIMARY KEY" || type == "UNIQUE") {
    ibx::TIBStatementPool::Loan sql = Query(kForeignKeyQuery, {name});
    DropEachRow(*sql, depth, kConstraint);
  }
  if (type != "CHECK") ScanSources(table, index, depth);
  statement.text = "alter table " + table + " drop constraint " + name;
  return statement;
}

DropEngine::DropStatement DropEngine::IndexRule(const std::string& name, int depth) {
  std::string table;
  {
    ibx::TIBStatementPool::Loan sql = Query(kIndexLookup, {name});
    table = Trimmed(*sql, 0);
  }
  {
    ibx::TIBStatementPool::Loan sql = Query(kForeignKeyQuery, {name});
    DropEachRow(*sql, depth, kConstraint);
  }
  ScanSources(table, name, depth);

  DropStatement statement;
  statement.text = "drop index " + name;
  return statement;
}

SourceScans::Row DropEngine::ScanRow(const ibx::TIBSQL& sql) {
  SourceScans::Row row;
  row.name = sql.Fields(0).AsString();
  row.kind = sql.Fields(1).AsInteger();
  const ibx::TIBXSQLVAR source = sql.Fields(2);
  row.has_source = !source.IsNull();
  if (row.has_source) row.source = source.AsBlobId();
  return row;
}

void DropEngine::DropIfNamed(SourceScans::Row& row, const std::string& term,
                             ibx::TIBBlobStream& blob, int depth) {
  // An object handled already, or in progress, would be passed over: its
  // source need not be read. Nor can anything match an empty term.
  if (term.empty() || Handled(DroppedObjects::Key(NormaliseName(row.name), row.kind))) {
    return;
  }
  bool match = false;
  if (row.read) {
    match = row.upper_source.find(term) != std::string::npos;
  } else if (keep_scans_) {
    row.upper_source = UpperSource(blob, row);
    row.read = true;
    scans_.Grow(row.upper_source.capacity());
    match = row.upper_source.find(term) != std::string::npos;
  } else {
    // One source is held at a time, and never across the nested drop.
    const std::string source = UpperSource(blob, row);
    match = source.find(term) != std::string::npos;
  }
  if (match) DropObject(row.name, row.kind, depth + 1);
}

void DropEngine::ScanSources(const std::string& table, const std::string& term,
                             int depth) {
  ibx::TIBBlobStream blob;
  blob.Database = main_.Database();
  blob.Transaction = main_.Transaction();
  for (const char* scan : {kProcedureScan, kTriggerScan, kCheckScan}) {
    if (!keep_scans_) {
      // Commits in between may let in what others changed: the rows are
      // read as the drops go on.
      ibx::TIBStatementPool::Loan sql = Query(scan, {table});
      while (!sql->Eof()) {
        SourceScans::Row row = ScanRow(*sql);
        DropIfNamed(row, term, blob, depth);
        sql->Next();
      }
      sql->Close();
      continue;
    }
    std::shared_ptr<SourceScans::Rows> rows = scans_.Find(scan, table);
    if (rows == nullptr) {
      SourceScans::Rows listed;
      {
        ibx::TIBStatementPool::Loan sql = Query(scan, {table});
        while (!sql->Eof()) {
          listed.push_back(ScanRow(*sql));
          sql->Next();
        }
      }
      rows = scans_.Keep(scan, table, std::move(listed));
    }
    for (SourceScans::Row& row : *rows) DropIfNamed(row, term, blob, depth);
  }
}

}  // namespace mdprune
