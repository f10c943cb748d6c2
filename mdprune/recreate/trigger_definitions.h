// The CREATE TRIGGER statements of dropped triggers: tables', views',
// database and DDL triggers. It reads only the catalog's trigger rows.
#ifndef MDPRUNE_RECREATE_TRIGGER_DEFINITIONS_H_
#define MDPRUNE_RECREATE_TRIGGER_DEFINITIONS_H_

#include <string>

#include "recreate/catalog_reader.h"
#include "recreate/definition.h"
#include "recreate/grant_definitions.h"

namespace mdprune {

// Reads triggers through `catalog` and their privileges through `grants`;
// both must outlive it. Owns nothing.
class TriggerDefinitions {
 public:
  TriggerDefinitions(CatalogReader& catalog, GrantDefinitions& grants);

  // Adds the trigger `name` (as the engine holds it) to `out.triggers`,
  // its comment and privileges with it; nothing when the catalog has no
  // such trigger. Throws EIBError when a query fails.
  void Read(const std::string& name, Definition& out);

 private:
  CatalogReader& catalog_;
  GrantDefinitions& grants_;
};

}  // namespace mdprune

#endif  // MDPRUNE_RECREATE_TRIGGER_DEFINITIONS_H_
