// "TABLE.COLUMN" names: joined, split at the first ".", and read from the
// command line.

#include "objects/column_name.h"

namespace mdprune {

std::string UnwritableColumn(const NameRules& names, const ObjectName& name) {
  const std::string why = names.Unwritable(name.table);
  return why.empty() ? names.Unwritable(name.name) : why;
}

RequestedName ColumnFromCommandLine(const NameRules& names, const std::string& typed) {
  RequestedName whole;
  whole.name = names.FromCommandLine(typed).name;
  // The "." that parts them is the one outside double quotes, which only
  // dialect 3 reads as quotes. A name outside quotes holds no ".": with a
  // second one, the text would name a column of either of two tables.
  bool quoted = false;
  std::size_t dot = std::string::npos;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    if (typed[i] == '"' && names.Exact()) quoted = !quoted;
    if (typed[i] == '.' && !quoted) {
      if (dot != std::string::npos) return whole;
      dot = i;
    }
  }
  if (dot == std::string::npos) return whole;
  const RequestedName table = names.FromCommandLine(typed.substr(0, dot));
  const RequestedName column = names.FromCommandLine(typed.substr(dot + 1));
  if (table.name.empty() || column.name.empty() || table.all || column.all) return whole;
  RequestedName name;
  name.table = table.name;
  name.name = column.name;
  return name;
}

}  // namespace mdprune
