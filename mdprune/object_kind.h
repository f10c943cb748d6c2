#ifndef MDPRUNE_OBJECT_KIND_H_
#define MDPRUNE_OBJECT_KIND_H_

#include <string>

namespace mdprune {

// The kind of a metadata object: the codes of the dependency catalog's
// rdb$dependent_type column, which the option lists use as well.
using ObjectKind = int;

constexpr ObjectKind kView = 1;
constexpr ObjectKind kTrigger = 2;
constexpr ObjectKind kConstraint = 4;
constexpr ObjectKind kProcedure = 5;
constexpr ObjectKind kException = 7;
constexpr ObjectKind kIndex = 10;
constexpr ObjectKind kFunction = 11;

// True for the kinds that mdprune can drop.
bool IsKnownKind(ObjectKind kind);

// The drop-tree tag of a kind, "(v)" for a view and so on; "(ERROR)" for a
// code outside the table.
std::string KindTag(ObjectKind kind);

// What a DBA calls an object of that kind ("view", "index", ...), for
// messages; "object" outside the table.
std::string KindNoun(ObjectKind kind);

// The drop statement template of kinds 1, 2, 5, 7 and 11 ("drop view %s",
// ...); empty for the others.
std::string DropTemplate(ObjectKind kind);

// The query that lists every object of a known kind (its first column is
// the name), used for the name "*".
std::string EnumerationQuery(ObjectKind kind);

}  // namespace mdprune

#endif  // MDPRUNE_OBJECT_KIND_H_
