// The CREATE EXCEPTION statements of dropped exceptions. It reads only
// rdb$exceptions.
#ifndef MDPRUNE_RECREATE_EXCEPTION_DEFINITIONS_H_
#define MDPRUNE_RECREATE_EXCEPTION_DEFINITIONS_H_

#include <string>

#include "recreate/catalog_reader.h"
#include "recreate/definition.h"
#include "recreate/grant_definitions.h"

namespace mdprune {

// Reads exceptions through `catalog` and their privileges through
// `grants`; both must outlive it. Owns nothing.
class ExceptionDefinitions {
 public:
  ExceptionDefinitions(CatalogReader& catalog, GrantDefinitions& grants);

  // Adds the exception `name` (as the engine holds it) to `out.creates`,
  // its comment and privileges with it; nothing when the catalog has no
  // such exception. Throws EIBError when a query fails.
  void Read(const std::string& name, Definition& out);

 private:
  CatalogReader& catalog_;
  GrantDefinitions& grants_;
};

}  // namespace mdprune

#endif  // MDPRUNE_RECREATE_EXCEPTION_DEFINITIONS_H_
