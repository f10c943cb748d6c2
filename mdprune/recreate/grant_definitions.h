// The GRANT and COMMENT ON statements that give back an object's
// privileges and comments. It reads only rdb$user_privileges.
#ifndef MDPRUNE_RECREATE_GRANT_DEFINITIONS_H_
#define MDPRUNE_RECREATE_GRANT_DEFINITIONS_H_

#include <string>
#include <vector>

#include "recreate/catalog_reader.h"
#include "recreate/definition.h"

namespace mdprune {

// Reads privileges through `catalog`, which must outlive it; owns nothing.
class GrantDefinitions {
 public:
  // The object and grantee codes of rdb$user_privileges.
  static constexpr int kRelationObject = 0;
  static constexpr int kViewUser = 1;
  static constexpr int kTriggerUser = 2;
  static constexpr int kProcedureCode = 5;
  static constexpr int kExceptionObject = 7;
  static constexpr int kUserUser = 8;
  static constexpr int kGroupUser = 12;
  static constexpr int kRoleUser = 13;
  static constexpr int kGeneratorObject = 14;
  static constexpr int kFunctionCode = 15;
  static constexpr int kPackageCode = 18;
  static constexpr int kNone = -1;  // matches no row

  explicit GrantDefinitions(CatalogReader& catalog);

  // Adds to `out.grants` the privileges on the object `name` of
  // `object_type` and those granted to it as `user_type`; the owner's own,
  // which come back with the object, are left out. Throws EIBError when
  // the query fails.
  void Grants(const std::string& name, int object_type, int user_type, Definition& out);
  // Adds to `out.grants` the privileges on the column `column` of the
  // table `table` (the server deletes them with the column). Throws
  // EIBError when the query fails.
  void ColumnGrants(const std::string& table, const std::string& column, Definition& out);

 private:
  // The GRANT statements of privilege rows (the columns of the grants
  // queries), each naming its grantee's kind (USER, ROLE, PROCEDURE, ...):
  // a name alone goes to a role of that name where one exists. A privilege
  // or a kind of grantee it does not know is left out.
  void GrantRows(const std::vector<CatalogReader::Row>& rows, Definition& out);

  CatalogReader& catalog_;
};

// Adds to `out.comments` "COMMENT ON `what` IS '`text`'". Cannot fail.
void Comment(const std::string& what, const std::string& text, Definition& out);

}  // namespace mdprune

#endif  // MDPRUNE_RECREATE_GRANT_DEFINITIONS_H_
