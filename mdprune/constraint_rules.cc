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

}  // namespace

DropEngine::DropStatement DropEngine::ConstraintRule(ibx::TIBSQL& sql,
                                                     const std::string& name,
                                                     int depth) {
  Execute(sql, kConstraintLookup, {name});
  const std::string type = Trimmed(sql, 0);
  const std::string table = Trimmed(sql, 1);
  const std::string index = Trimmed(sql, 2);
  sql.Close();

  DropStatement statement;
  // The table name goes into the statement too; one that could change it
  // gets no statement, and the constraint's dependents stay.
  if (!table.empty() && !IsPlainIdentifier(table)) {
    statement.refusal = "cannot drop constraint \"" + name + "\": the table name \"" +
                        table + "\" is not a plain identifier";
    return statement;
  }
  if (type == "PRIMARY KEY" || type == "UNIQUE") {
    Execute(sql, kForeignKeyQuery, {name});
    DropEachRow(sql, depth, kConstraint);
  }
  if (type != "CHECK") ScanSources(sql, table, index, depth);
  statement.text = "alter table " + table + " drop constraint " + name;
  return statement;
}

DropEngine::DropStatement DropEngine::IndexRule(ibx::TIBSQL& sql,
                                                const std::string& name, int depth) {
  Execute(sql, kIndexLookup, {name});
  const std::string table = Trimmed(sql, 0);
  sql.Close();

  Execute(sql, kForeignKeyQuery, {name});
  DropEachRow(sql, depth, kConstraint);
  ScanSources(sql, table, name, depth);

  DropStatement statement;
  statement.text = "drop index " + name;
  return statement;
}

void DropEngine::ScanSources(ibx::TIBSQL& sql, const std::string& table,
                             const std::string& term, int depth) {
  ibx::TIBBlobStream blob;
  blob.Database = main_.Database();
  blob.Transaction = main_.Transaction();
  for (const char* scan : {kProcedureScan, kTriggerScan, kCheckScan}) {
    Execute(sql, scan, {table});
    while (!sql.Eof()) {
      bool match = false;
      {
        // One source is held at a time, and never across the nested drop.
        const std::string source = UpperCase(blob.ReadText(sql.Fields(2)));
        match = !term.empty() && source.find(term) != std::string::npos;
      }
      if (match) {
        DropObject(sql.Fields(0).AsString(), sql.Fields(1).AsInteger(), depth + 1);
      }
      sql.Next();
    }
    sql.Close();
  }
}

}  // namespace mdprune
