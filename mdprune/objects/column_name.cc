// "TABLE.COLUMN" names: joined, split at the first ".", and read from the
// command line.

#include "objects/column_name.h"

namespace mdprune {

std::string ColumnName(const std::string& table, const std::string& column) {
  return table + "." + column;
}

void SplitColumnName(const std::string& name, std::string& table, std::string& column) {
  const std::size_t dot = name.find('.');
  table = name.substr(0, dot);
  column = dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string UnwritableColumn(const NameRules& names, const std::string& name) {
  std::string table;
  std::string column;
  SplitColumnName(name, table, column);
  const std::string why = names.Unwritable(table);
  return why.empty() ? names.Unwritable(column) : why;
}

RequestedName ColumnFromCommandLine(const NameRules& names, const std::string& typed) {
  RequestedName whole;
  whole.name = names.FromCommandLine(typed).name;
  // The "." that parts them is the first one outside double quotes, which
  // only dialect 3 reads as quotes.
  bool quoted = false;
  std::size_t dot = std::string::npos;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    if (typed[i] == '"' && names.Exact()) quoted = !quoted;
    if (typed[i] == '.' && !quoted) {
      dot = i;
      break;
    }
  }
  if (dot == std::string::npos) return whole;
  const RequestedName table = names.FromCommandLine(typed.substr(0, dot));
  const RequestedName column = names.FromCommandLine(typed.substr(dot + 1));
  if (table.name.empty() || column.name.empty() || table.all || column.all) return whole;
  RequestedName name;
  name.name = ColumnName(table.name, column.name);
  return name;
}

}  // namespace mdprune
