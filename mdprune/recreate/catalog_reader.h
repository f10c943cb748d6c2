// The catalog queries every family of definitions shares: rows as text,
// names as a script writes them, an object's SQL SECURITY. It writes no
// statement of the script itself.
#ifndef MDPRUNE_RECREATE_CATALOG_READER_H_
#define MDPRUNE_RECREATE_CATALOG_READER_H_

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

#include "TIBBlobStream.h"
#include "TIBSQL.h"
#include "TIBStatementPool.h"
#include "objects/names.h"

namespace mdprune {

// Runs catalog queries inside the transaction of `main`, which must be
// active. The statements it prepares are its own (each prepared once);
// `main` and `names` must outlive it.
class CatalogReader {
 public:
  // One catalog row, every column as text.
  struct Row {
    std::vector<std::string> values;
    std::vector<bool> nulls;
    const std::string& operator[](std::size_t i) const { return values[i]; }
    bool Null(std::size_t i) const { return nulls[i]; }
    int Int(std::size_t i) const { return values[i].empty() ? 0 : std::stoi(values[i]); }
    long long Long(std::size_t i) const {
      return values[i].empty() ? 0 : std::stoll(values[i]);
    }
  };

  CatalogReader(ibx::TIBSQL& main, const NameRules& names);

  // The rows of `text` with its parameters, each column as text (blobs
  // read whole; NULL as empty, with its flag; CHAR columns without their
  // trailing blanks). Throws EIBError when the query fails.
  std::vector<Row> Query(const char* text, std::initializer_list<std::string> params);
  // The clause "SQL SECURITY DEFINER" or "... INVOKER" (Firebird 4) of the
  // object `name` that `query` reads (its one column: the clause's word, or
  // NULL), preceded by `before`; empty for an object without its own, or
  // where the catalog has no such column. Throws EIBError when a query
  // fails.
  std::string SqlSecurity(const char* query, const std::string& name, const char* before);
  // The catalog's name in `column` as the script writes it.
  std::string Name(const std::string& column) const;
  // The clause of a routine or trigger that a plug-in engine runs
  // ("EXTERNAL NAME 'module!entry' ENGINE UDR"), from the catalog's
  // rdb$entrypoint and rdb$engine_name; then "AS '...'", the text the
  // engine is given, when `source` is not null.
  std::string ExternalClause(const std::string& entry_point, const std::string& engine,
                             const std::string* source) const;
  const NameRules& names() const { return names_; }

 private:
  const NameRules& names_;
  ibx::TIBStatementPool queries_;
  ibx::TIBBlobStream blob_;
  // Whether the catalog has rdb$sql_security: -1 until first asked.
  int has_sql_security_ = -1;
};

// `items` separated by ", ".
std::string Joined(const std::vector<std::string>& items);

}  // namespace mdprune

#endif  // MDPRUNE_RECREATE_CATALOG_READER_H_
