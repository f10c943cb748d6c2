// A table's column as one name, "TABLE.COLUMN": made, split, and read from
// the command line. Built on names.h alone.

#ifndef MDPRUNE_OBJECTS_COLUMN_NAME_H_
#define MDPRUNE_OBJECTS_COLUMN_NAME_H_

#include <string>

#include "objects/names.h"

namespace mdprune {

// A table's column is held as an ObjectName: its table and its own name,
// each part in its final form (see NameRules), never joined into one text
// but to be shown (ObjectName::Shown).

// Why the column `name` cannot be written into a statement, or empty when
// both its parts can (see NameRules::Unwritable).
std::string UnwritableColumn(const NameRules& names, const ObjectName& name);

// TABLE.COLUMN typed on the command line: parted at the "." outside
// double quotes, which only dialect 3 reads as quotes, each part read by
// the rules of a name (quoted parts on dialect 3 taken exactly, with any
// "." inside). Text that names no column (no "." outside quotes or more
// than one, an empty part, "*") is read as one name with no table, which
// then names no existing column.
RequestedName ColumnFromCommandLine(const NameRules& names, const std::string& typed);

}  // namespace mdprune

#endif  // MDPRUNE_OBJECTS_COLUMN_NAME_H_
