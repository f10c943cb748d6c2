// The CREATE VIEW statements of dropped views, with the triggers the
// server drops with them. It reads only views' catalog rows.
#ifndef MDPRUNE_RECREATE_VIEW_DEFINITIONS_H_
#define MDPRUNE_RECREATE_VIEW_DEFINITIONS_H_

#include <string>

#include "recreate/catalog_reader.h"
#include "recreate/definition.h"
#include "recreate/grant_definitions.h"
#include "recreate/trigger_definitions.h"

namespace mdprune {

// Reads views through `catalog`, their privileges through `grants` and
// their triggers through `triggers`; all must outlive it. Owns nothing.
class ViewDefinitions {
 public:
  ViewDefinitions(CatalogReader& catalog, GrantDefinitions& grants,
                  TriggerDefinitions& triggers);

  // Adds the view `name` (as the engine holds it) to `out.creates`, with
  // its comments, privileges and triggers (each trigger counted in
  // `out.objects`); nothing when the catalog has no such view. Throws
  // EIBError when a query fails.
  void Read(const std::string& name, Definition& out);

 private:
  CatalogReader& catalog_;
  GrantDefinitions& grants_;
  TriggerDefinitions& triggers_;
};

}  // namespace mdprune

#endif  // MDPRUNE_RECREATE_VIEW_DEFINITIONS_H_
