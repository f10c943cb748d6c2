// The statements of dropped routines: procedures, functions (PSQL and
// external), packages and package bodies. It reads only routines' catalog
// rows and what they use.
#ifndef MDPRUNE_RECREATE_ROUTINE_DEFINITIONS_H_
#define MDPRUNE_RECREATE_ROUTINE_DEFINITIONS_H_

#include <string>
#include <vector>

#include "recreate/catalog_reader.h"
#include "recreate/definition.h"
#include "recreate/grant_definitions.h"

namespace mdprune {

// Reads routines through `catalog` and their privileges through `grants`;
// both must outlive it. Owns nothing. Each Read... adds nothing when the
// catalog has no such object, and throws EIBError when a query fails.
class RoutineDefinitions {
 public:
  RoutineDefinitions(CatalogReader& catalog, GrantDefinitions& grants);

  // A procedure outside packages: created empty in `out.creates`, its body
  // in `out.bodies`, whole in `out.whole`, with what it uses, its comments
  // and privileges; one of a plug-in engine (EXTERNAL NAME ... ENGINE UDR)
  // whole in `out.creates`.
  void ReadProcedure(const std::string& name, Definition& out);
  // A function outside packages, as ReadProcedure; a UDF (DECLARE EXTERNAL
  // FUNCTION) only in `out.creates`.
  void ReadFunction(const std::string& name, Definition& out);
  // A package's header in `out.creates`, with the comments on it, its
  // public routines and their parameters, and its privileges.
  void ReadPackage(const std::string& name, Definition& out);
  // A package's body in `out.bodies` and `out.whole`, with what it uses
  // and the comments on its private routines (those only in the body) and
  // their parameters; nothing for a package without a body.
  void ReadPackageBody(const std::string& name, Definition& out);

 private:
  // The function `name`, which the catalog holds as external.
  void ReadExternalFunction(const std::string& name, Definition& out);
  // The parameter list "(A INTEGER, ...)" of a procedure's inputs or
  // outputs, or a function's arguments, with their comments.
  std::string Parameters(const std::vector<CatalogReader::Row>& rows,
                         const std::string& routine, const char* comment_word,
                         Definition& out);
  // Adds to `out.comments` the comments that `query` reads (one of the
  // package comment queries) of the package `name`'s routines.
  void PackageComments(const char* query, const std::string& name, Definition& out);
  // Adds to `out.uses` what the object `name` of the catalog's dependent
  // type `type` uses.
  void Uses(const std::string& name, const char* type, Definition& out);

  CatalogReader& catalog_;
  GrantDefinitions& grants_;
};

}  // namespace mdprune

#endif  // MDPRUNE_RECREATE_ROUTINE_DEFINITIONS_H_
