// The kinds of metadata object and the kind table: codes, tags, option words,
// drop statements and catalog queries. Texts only: it runs no query.

#ifndef MDPRUNE_OBJECTS_OBJECT_KIND_H_
#define MDPRUNE_OBJECTS_OBJECT_KIND_H_

#include <string>

namespace mdprune {

// The kind of a metadata object. The option lists and the drop tree use
// these codes; the dependency catalog's rdb$dependent_type codes map onto
// them only through the kind table's own list (KindOfDependent). A catalog
// code that stands for no kind of the table (a table's computed column, a
// domain's check) becomes a kind outside the table, one of its own for each
// code (OutsideKind), never a kind of the table that happens to share the
// number.
using ObjectKind = int;

constexpr ObjectKind kView = 1;
constexpr ObjectKind kTrigger = 2;
constexpr ObjectKind kConstraint = 4;
constexpr ObjectKind kProcedure = 5;
constexpr ObjectKind kException = 7;
constexpr ObjectKind kIndex = 10;
// Functions, PSQL or external: one kind, whether named with -f or reached
// as a dependent (catalog code 15).
constexpr ObjectKind kFunction = 11;
constexpr ObjectKind kPackage = 18;
constexpr ObjectKind kPackageBody = 19;
// A table's computed column, reached as a dependent: it holds no data, so
// it is dropped and re-created. Its name holds its table (see
// column_name.h); the catalog has no code of its own for it.
constexpr ObjectKind kComputedColumn = 20;
// A table's column named with -column: what depends on it is dropped, the
// column itself stays.
constexpr ObjectKind kColumn = 21;

// True for the kinds whose objects are a table's columns.
constexpr bool IsColumnKind(ObjectKind kind) {
  return kind == kComputedColumn || kind == kColumn;
}

// The kinds outside the table: kOutsideKinds plus the catalog code. No kind
// of the table lies at or above kOutsideKinds.
constexpr ObjectKind kOutsideKinds = 1000;
constexpr ObjectKind OutsideKind(int catalog_type) { return kOutsideKinds + catalog_type; }

// One row of the kind table: everything mdprune knows of a kind.
struct KindRow {
  ObjectKind kind;
  // The catalog's codes for an object of this kind, as rdb$dependent_type
  // and rdb$depended_on_type hold them, as an SQL list ("1, 0"). The first
  // is the code a dependent of this kind carries.
  const char* catalog_types;
  // The drop-tree tag, "(v)".
  const char* tag;
  // The option word that lists names of this kind; null for a kind that is
  // only reached as a dependent.
  const char* option;
  // What a DBA calls an object of this kind, for messages.
  const char* noun;
  // The drop statement, "%s" standing for the name; for a constraint the
  // table name comes first.
  const char* drop;
  // The query that lists every object of the kind (column 0 the name), for
  // the name "*"; null when the kind has no option.
  const char* enumeration;
  // A query with the name as its one parameter that returns a row while
  // the object exists; for a table's column, with two: the table and the
  // column.
  const char* exists;
};

// The row of `kind`, or null for a code outside the table.
const KindRow* FindKind(ObjectKind kind);

// The kinds that have an option word, in the order of the usage text.
const KindRow* const* ListedKinds();

// The kind of a dependent whose rdb$dependent_type is `catalog_type`: 15
// is a function, 6 (an expression index) an index, and so on; a code that
// maps onto no kind of the table gives OutsideKind(catalog_type).
ObjectKind KindOfDependent(int catalog_type);

// The catalog's codes for an object of `kind`, as an SQL list ("1, 0"): the
// kind table's for a kind of the table, the one code of a kind outside it.
std::string CatalogTypes(ObjectKind kind);

// True for the kinds that mdprune can drop.
bool IsKnownKind(ObjectKind kind);

// The drop-tree tag of a kind, "(v)" for a view and so on; "(ERROR)" for a
// code outside the table.
std::string KindTag(ObjectKind kind);

// What a DBA calls an object of that kind ("view", "index", ...), for
// messages; "object" outside the table.
std::string KindNoun(ObjectKind kind);

}  // namespace mdprune

#endif  // MDPRUNE_OBJECTS_OBJECT_KIND_H_
