// A row's facts (its object exists, nothing depends on it), asked in the
// query that delivers the row. SQL texts and their decoding; runs no query.

#ifndef MDPRUNE_SCANS_ROW_FACTS_H_
#define MDPRUNE_SCANS_ROW_FACTS_H_

#include <cstdint>
#include <string>

#include "objects/object_kind.h"

namespace mdprune {

// What a catalog query showed about the object of one of its rows, read in
// the same query: whether the object exists, and whether nothing in the
// dependency catalog depends on it. Only for the kinds whose objects no
// statement removes but their own drop statement: views, procedures and
// functions of no package, exceptions (a trigger goes with its view, an
// index with its constraint, a routine with its package). For the others
// both stay false: not known.
//
// The facts of a row read in a snapshot stay true for as long as the
// catalog changes only through the run's own drops: an object that still
// has to be dropped is still there, and an object can lose dependents but
// gain none. The drop engine uses them in place of a query of its own for
// each object (its existence, its dependents), which through a server is a
// round trip each.
struct RowFacts {
  bool exists = false;
  bool no_dependents = false;
};

// The SQL expression of a row's facts, for a query whose row names its
// object by the column `name_column` and gives the object's catalog code
// (rdb$dependent_type) as the expression `type_column`. Never fails.
std::string RowFactsColumn(const std::string& name_column, const std::string& type_column);

// The same for a query whose rows are objects of `kind` that the query
// itself shows to exist (it reads them from their own catalog table), named
// by `name_column`: only whether anything depends on them is asked.
std::string ExistingRowFactsColumn(ObjectKind kind, const std::string& name_column);

// The facts that the expression's value stands for.
RowFacts DecodeRowFacts(std::int64_t value);

}  // namespace mdprune

#endif  // MDPRUNE_SCANS_ROW_FACTS_H_
