// A table's column as one name, "TABLE.COLUMN": made, split, and read from
// the command line. Built on names.h alone.

#ifndef MDPRUNE_OBJECTS_COLUMN_NAME_H_
#define MDPRUNE_OBJECTS_COLUMN_NAME_H_

#include <string>

#include "objects/names.h"

namespace mdprune {

// A table's column as the drop engine holds it: one name, "TABLE.COLUMN",
// each part in its final form (see NameRules). The first "." parts them: a
// table whose name holds a "." cannot be told apart.
std::string ColumnName(const std::string& table, const std::string& column);

// The table and the column of `name`; an empty column when it has no ".".
void SplitColumnName(const std::string& name, std::string& table, std::string& column);

// Why the column `name` cannot be written into a statement, or empty when
// both its parts can (see NameRules::Unwritable).
std::string UnwritableColumn(const NameRules& names, const std::string& name);

// "TABLE.COLUMN" typed on the command line, each part read by the rules of
// a name (quoted parts on dialect 3 taken exactly). Text that names no
// column (no "." outside quotes, an empty part) is read as one name, which
// then names no existing column.
RequestedName ColumnFromCommandLine(const NameRules& names, const std::string& typed);

}  // namespace mdprune

#endif  // MDPRUNE_OBJECTS_COLUMN_NAME_H_
