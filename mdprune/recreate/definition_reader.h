#ifndef MDPRUNE_RECREATE_DEFINITION_READER_H_
#define MDPRUNE_RECREATE_DEFINITION_READER_H_

#include <cstddef>
#include <string>
#include <vector>

#include "TIBSQL.h"
#include "objects/names.h"
#include "objects/object_kind.h"
#include "recreate/catalog_reader.h"
#include "recreate/definition.h"
#include "recreate/grant_definitions.h"

namespace mdprune {

// Reads an object's definition from the catalog, inside the transaction of
// `main`, which must be active. The statements it prepares are its own
// (each prepared once); `main` and `names` must outlive it.
class DefinitionReader {
 public:
  DefinitionReader(ibx::TIBSQL& main, const NameRules& names);

  // The definition of the object `name` (as the engine holds it) of `kind`,
  // read as the catalog holds it now. A kind the reader does not know gives
  // a definition without statements. Throws EIBError when a query fails.
  Definition Read(const std::string& name, ObjectKind kind);

 private:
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
  // A table's computed column, "TABLE.COLUMN": added again at its position,
  // with its type, comment and column privileges.
  void ReadComputedColumn(const std::string& name, Definition& out);

  // The parameter list "(A INTEGER, ...)" of a procedure's inputs or
  // outputs, or a function's arguments, with their comments.
  std::string Parameters(const std::vector<CatalogReader::Row>& rows,
                         const std::string& routine, const char* comment_word,
                         Definition& out);
  std::vector<std::string> IndexColumns(const std::string& index);
  // The WHERE condition of a partial index (Firebird 5), as the catalog
  // holds its text ("where ..."); empty for an index without one, or where
  // the catalog has no such column.
  std::string IndexCondition(const std::string& index);
  void Uses(const std::string& name, const char* types, Definition& out);

  CatalogReader catalog_;
  GrantDefinitions grants_;
  // Whether rdb$indices has rdb$condition_source: -1 until first asked.
  int has_conditions_ = -1;
};

}  // namespace mdprune

#endif  // MDPRUNE_RECREATE_DEFINITION_READER_H_
