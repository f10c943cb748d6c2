// The entry to reading a dropped object's definition: by its kind, to the
// reader of that family of kinds. It writes no statement itself.
#ifndef MDPRUNE_RECREATE_DEFINITION_READER_H_
#define MDPRUNE_RECREATE_DEFINITION_READER_H_

#include <string>

#include "TIBSQL.h"
#include "objects/names.h"
#include "objects/object_kind.h"
#include "recreate/catalog_reader.h"
#include "recreate/column_definitions.h"
#include "recreate/definition.h"
#include "recreate/exception_definitions.h"
#include "recreate/grant_definitions.h"
#include "recreate/index_definitions.h"
#include "recreate/routine_definitions.h"
#include "recreate/trigger_definitions.h"
#include "recreate/view_definitions.h"

namespace mdprune {

// Reads an object's definition from the catalog, inside the transaction of
// `main`, which must be active. It owns the readers of each family and
// the statements they prepare (each prepared once); `main` and `names`
// must outlive it.
class DefinitionReader {
 public:
  DefinitionReader(ibx::TIBSQL& main, const NameRules& names);

  // The definition of the object `name` (as the engine holds it) of `kind`,
  // read as the catalog holds it now. A kind the reader does not know gives
  // a definition without statements. Throws EIBError when a query fails.
  Definition Read(const ObjectName& name, ObjectKind kind);

 private:
  using Reader = void (*)(DefinitionReader&, const std::string&, Definition&);
  struct KindReader {
    ObjectKind kind;
    Reader read;
  };
  // The family that reads each kind.
  static const KindReader kReaders[];

  CatalogReader catalog_;
  GrantDefinitions grants_;
  TriggerDefinitions triggers_;
  ViewDefinitions views_;
  RoutineDefinitions routines_;
  ExceptionDefinitions exceptions_;
  IndexDefinitions indices_;
  ColumnDefinitions columns_;
};

}  // namespace mdprune

#endif  // MDPRUNE_RECREATE_DEFINITION_READER_H_
