// The privileges and comments of a dropped object, as statements.
#include "recreate/grant_definitions.h"

#include "recreate/field_type.h"

namespace mdprune {

namespace {

using Row = CatalogReader::Row;

// The privileges on an object and those granted to it; the owner's own,
// which come back with the object, are left out.
const char kGrantsQuery[] =
    "select p.rdb$user, p.rdb$privilege, p.rdb$grant_option, p.rdb$field_name, "
    "p.rdb$user_type, p.rdb$relation_name, p.rdb$object_type "
    "from rdb$user_privileges p "
    "where ((p.rdb$relation_name = ? and p.rdb$object_type = ?) "
    "or (p.rdb$user = ? and p.rdb$user_type = ?)) "
    "and not (p.rdb$user_type = 8 and p.rdb$user = p.rdb$grantor) "
    "order by p.rdb$relation_name, p.rdb$user, p.rdb$privilege, p.rdb$field_name";
// The privileges on one column of a table; the server deletes them with
// the column.
const char kColumnGrantsQuery[] =
    "select p.rdb$user, p.rdb$privilege, p.rdb$grant_option, p.rdb$field_name, "
    "p.rdb$user_type, p.rdb$relation_name, p.rdb$object_type "
    "from rdb$user_privileges p "
    "where p.rdb$relation_name = ? and p.rdb$object_type = 0 and p.rdb$field_name = ? "
    "order by p.rdb$user, p.rdb$privilege";

// Maps a rdb$privilege letter to its SQL word. Any other letter, or the blank that stands in for
// an empty column, gives null, and GrantRows skips that row.
const char* PrivilegeWord(char privilege) {
  switch (privilege) {
    case 'S': return "SELECT";
    case 'I': return "INSERT";
    case 'U': return "UPDATE";
    case 'D': return "DELETE";
    case 'R': return "REFERENCES";
    case 'X': return "EXECUTE";
    case 'G': return "USAGE";
    default: return nullptr;
  }
}

// An object type without a case gives an empty word, so the bare name follows ON.
const char* ObjectWord(int object_type) {
  switch (object_type) {
    case GrantDefinitions::kProcedureCode: return "PROCEDURE ";
    case GrantDefinitions::kFunctionCode: return "FUNCTION ";
    case GrantDefinitions::kPackageCode: return "PACKAGE ";
    case GrantDefinitions::kExceptionObject: return "EXCEPTION ";
    case GrantDefinitions::kGeneratorObject: return "SEQUENCE ";
    default: return "";
  }
}

// A grantee type without a case gives null, and GrantRows drops that privilege instead of writing
// it.
const char* GranteeWord(int user_type) {
  switch (user_type) {
    case GrantDefinitions::kViewUser: return "VIEW ";
    case GrantDefinitions::kTriggerUser: return "TRIGGER ";
    case GrantDefinitions::kProcedureCode: return "PROCEDURE ";
    case GrantDefinitions::kFunctionCode: return "FUNCTION ";
    case GrantDefinitions::kPackageCode: return "PACKAGE ";
    case GrantDefinitions::kRoleUser: return "ROLE ";
    case GrantDefinitions::kUserUser: return "USER ";
    case GrantDefinitions::kGroupUser: return "GROUP ";
    default: return nullptr;
  }
}

}  // namespace

GrantDefinitions::GrantDefinitions(CatalogReader& catalog) : catalog_(catalog) {}

// Both type codes are bound as text parameters. `name` is bound twice: once as the object of type
// `object_type`, and once as the grantee of type `user_type`.
void GrantDefinitions::Grants(const std::string& name, int object_type, int user_type,
                              Definition& out) {
  GrantRows(catalog_.Query(kGrantsQuery, {name, std::to_string(object_type), name,
                                          std::to_string(user_type)}),
            out);
}

// Only privileges on the single column are read here, so they can be written again after that
// column is put back.
void GrantDefinitions::ColumnGrants(const std::string& table, const std::string& column,
                                    Definition& out) {
  GrantRows(catalog_.Query(kColumnGrantsQuery, {table, column}), out);
}

// Turns each row into one GRANT statement. For example, a row with privilege 'U', field AMOUNT,
// grant option 1 and grantee type kUserUser gives GRANT UPDATE (field) ON object TO USER grantee
// WITH GRANT OPTION, with each name written by catalog_.Name.
void GrantDefinitions::GrantRows(const std::vector<Row>& rows, Definition& out) {
  for (const Row& row : rows) {
    // An empty privilege column would make row[1][0] out of range, so it is read as a blank
    // instead.
    const char* privilege = PrivilegeWord(row[1].empty() ? ' ' : row[1][0]);
    const int grantee_type = row.Int(4);
    const char* grantee = GranteeWord(grantee_type);
    if (privilege == nullptr || grantee == nullptr) continue;
    std::string text = std::string("GRANT ") + privilege;
    // A NULL field name grants on the whole object, so no column list is written.
    if (!row.Null(3)) text += " (" + catalog_.Name(row[3]) + ")";
    text += std::string(" ON ") + ObjectWord(row.Int(6)) + catalog_.Name(row[5]) + " TO ";
    // The grantee name is compared after FromCatalog, so PUBLIC is written as the keyword, not as
    // a named user.
    if (grantee_type == kUserUser && catalog_.names().FromCatalog(row[0]) == "PUBLIC") {
      text += "PUBLIC";
    } else {
      text += grantee + catalog_.Name(row[0]);
    }
    // Any nonzero grant option counts as granted.
    if (row.Int(2) != 0) text += " WITH GRANT OPTION";
    // Read with the object and again with its grantee when both are
    // dropped.
    out.grants.push_back({text, false, true});
  }
}

// The comment text goes through Literal, like the exception messages.
void Comment(const std::string& what, const std::string& text, Definition& out) {
  out.comments.push_back({"COMMENT ON " + what + " IS " + Literal(text), false});
}

}  // namespace mdprune
