#ifndef MDPRUNE_RECREATE_DEFINITION_READER_H_
#define MDPRUNE_RECREATE_DEFINITION_READER_H_

#include <cstddef>
#include <string>
#include <vector>

#include "TIBBlobStream.h"
#include "TIBSQL.h"
#include "TIBStatementPool.h"
#include "objects/names.h"
#include "objects/object_kind.h"

namespace mdprune {

// One statement of the re-creation script.
struct ScriptStatement {
  std::string text;  // without its terminator
  bool psql = false;  // holds a PSQL body: written between SET TERM lines
};

// Everything that re-creates one dropped object, by the step of the script
// it belongs to (see RecreateScript).
struct Definition {
  // The objects it re-creates: the object and what the server drops with
  // it (a view's triggers).
  std::size_t objects = 1;
  std::vector<ScriptStatement> creates;   // the object; routines with empty bodies
  // Routines' bodies, package bodies; indices on an expression or with a
  // condition.
  std::vector<ScriptStatement> bodies;
  // A routine or package body created whole, in place of `creates` and
  // `bodies`, when nothing it uses comes after it in the script.
  std::vector<ScriptStatement> whole;
  // The names of what a routine or package body uses (any kind).
  std::vector<std::string> uses;
  std::vector<ScriptStatement> triggers;  // triggers
  std::vector<ScriptStatement> grants;    // privileges on it and granted to it
  std::vector<ScriptStatement> comments;  // comments on it and its parts
};

// Reads an object's definition from the catalog, inside the transaction of
// `main`, which must be active. The statements it prepares are its own
// (each prepared once); `main` and `names` must outlive it.
class DefinitionReader {
 public:
  DefinitionReader(ibx::TIBSQL& main, const NameRules& names);

  // The definition of the object `name` (as the engine holds it) of `kind`,
  // read as the catalog holds it now. A kind the reader does not know gives
  // a definition without statements. Throws EIBError when a query fails.
  Definition Read(const ObjectName& name, ObjectKind kind);

 private:
  struct Row;
  using Reader = void (DefinitionReader::*)(const std::string&, Definition&);
  struct KindReader {
    ObjectKind kind;
    Reader read;
  };
  static const KindReader kReaders[];

  void ReadView(const std::string& name, Definition& out);
  void ReadTrigger(const std::string& name, Definition& out);
  void ReadProcedure(const std::string& name, Definition& out);
  void ReadFunction(const std::string& name, Definition& out);
  void ReadExternalFunction(const std::string& name, Definition& out);
  void ReadPackage(const std::string& name, Definition& out);
  void ReadPackageBody(const std::string& name, Definition& out);
  void ReadException(const std::string& name, Definition& out);
  void ReadIndex(const std::string& name, Definition& out);
  void ReadConstraint(const std::string& name, Definition& out);
  // A table's computed column, its table and its name: added again at its
  // position, with its type, comment and column privileges.
  void ReadComputedColumn(const ObjectName& name, Definition& out);

  // The rows of `text` with its parameters, each column as text (blobs
  // read whole; NULL as empty, with its flag).
  std::vector<Row> Query(const char* text, std::initializer_list<std::string> params);
  // The parameter list "(A INTEGER, ...)" of a procedure's inputs or
  // outputs, or a function's arguments, with their comments.
  std::string Parameters(const std::vector<Row>& rows, const std::string& routine,
                         const char* comment_word, Definition& out);
  std::string ParameterType(const Row& row);
  std::vector<std::string> IndexColumns(const std::string& index);
  // The WHERE condition of a partial index (Firebird 5), as the catalog
  // holds its text ("where ..."); empty for an index without one, or where
  // the catalog has no such column.
  std::string IndexCondition(const std::string& index);
  // The clause "SQL SECURITY DEFINER" or "... INVOKER" (Firebird 4) of the
  // object `name` that `query` (one of the k...SecurityQuery) reads,
  // preceded by `before`; empty for an object without its own, or where
  // the catalog has no such column.
  std::string SqlSecurity(const char* query, const std::string& name, const char* before);
  void Uses(const std::string& name, const char* types, Definition& out);
  void Grants(const std::string& name, int object_type, int user_type, Definition& out);
  // The GRANT statements of privilege rows (the columns of kGrantsQuery).
  void GrantRows(const std::vector<Row>& rows, Definition& out);
  void Comment(const std::string& what, const std::string& text, Definition& out);
  std::string Name(const std::string& column) const;

  const NameRules& names_;
  ibx::TIBStatementPool queries_;
  ibx::TIBBlobStream blob_;
  // Whether rdb$indices has rdb$condition_source: -1 until first asked.
  int has_conditions_ = -1;
  // Whether the catalog has rdb$sql_security: -1 until first asked.
  int has_sql_security_ = -1;
};

}  // namespace mdprune

#endif  // MDPRUNE_RECREATE_DEFINITION_READER_H_
