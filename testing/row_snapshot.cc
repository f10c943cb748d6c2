#include "row_snapshot.h"

#include <stdexcept>
#include <utility>
#include <vector>

#include "fixture_database.h"
#include "run_program.h"

#ifndef IBTEST_ISQL
#define IBTEST_ISQL "isql-fb"
#endif

namespace ibtest {
namespace {

// Separates a table's name from a column's in the catalog query's values;
// no name holds it.
constexpr char kSeparator = '\x1f';
constexpr char kMarker[] = "ROWSNAP|";

std::string SqlString(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  return quoted + "'";
}

// A name as a statement must write it: quoted on dialect 3, where names may
// hold anything; plain on dialect 1, where they cannot.
std::string SqlName(const std::string& name, bool quoted) {
  if (!quoted) return name;
  std::string text = "\"";
  for (char c : name) {
    text += c;
    if (c == '"') text += '"';
  }
  return text + "\"";
}

}  // namespace

std::map<std::string, std::string> RowSnapshot(const std::string& database,
                                               const ExtractOptions& options) {
  const bool quoted =
      QueryColumn(database, "select mon$sql_dialect from mon$database", 0,
                  options.user, options.password) == std::vector<std::string>{"3"};
  std::vector<std::string> columns = QueryColumn(
      database,
      "select trim(r.rdb$relation_name) || ascii_char(31) || "
      "coalesce(trim(rf.rdb$field_name), '') "
      "from rdb$relations r left join (rdb$relation_fields rf "
      "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
      "and f.rdb$computed_blr is null and f.rdb$dimensions is null) "
      "on rf.rdb$relation_name = r.rdb$relation_name "
      "where r.rdb$view_blr is null and coalesce(r.rdb$system_flag, 0) = 0 "
      "and coalesce(r.rdb$relation_type, 0) = 0 "
      "order by r.rdb$relation_name, rf.rdb$field_position",
      0, options.user, options.password);

  std::vector<std::pair<std::string, std::vector<std::string>>> tables;
  for (const std::string& value : columns) {
    size_t at = value.find(kSeparator);
    if (at == std::string::npos) {
      throw std::runtime_error("RowSnapshot: unreadable catalog value " + value);
    }
    std::string table = value.substr(0, at);
    std::string column = value.substr(at + 1);
    if (tables.empty() || tables.back().first != table) tables.push_back({table, {}});
    if (!column.empty()) tables.back().second.push_back(column);
  }

  // One select per table: its row count and the sum of its rows' hashes.
  // The server's HASH is nearly additive (values swapped between two rows
  // would keep the sum), so a row's hash is the square of a weighted sum of
  // its columns' hashes, all modulo a prime small enough that no step leaves
  // the exact range of a dialect 1 double precision.
  const std::string prime = "1000003";
  std::string script = "set heading off;\nset list off;\n";
  for (const auto& table : tables) {
    std::string sum = "0";
    int weight = 1;
    for (const std::string& column : table.second) {
      sum += " + " + std::to_string(++weight) + " * coalesce(mod(hash(" +
             SqlName(column, quoted) + "), " + prime + "), " + prime + ")";
    }
    std::string reduced = "mod(" + sum + ", " + prime + ")";
    script += "select " + SqlString(kMarker + table.first + "|") +
              " || count(*) || ' rows, checksum ' || "
              "coalesce(sum(mod(" + reduced + " * " + reduced + ", " + prime +
              ")), 0) from " + SqlName(table.first, quoted) + ";\n";
  }

  std::vector<std::string> args = {"-q", "-bail", "-nodbtriggers"};
  if (!options.user.empty()) args.insert(args.end(), {"-user", options.user});
  if (!options.password.empty()) args.insert(args.end(), {"-password", options.password});
  if (!options.charset.empty()) args.insert(args.end(), {"-ch", options.charset});
  args.push_back(database);
  std::vector<std::string> env;
  if (options.user.empty()) env = {"ISC_USER", "ISC_PASSWORD"};
  for (const std::string& entry : EngineEnvironmentFor(database)) env.push_back(entry);
  ProgramResult result = RunProgramWithInput(IBTEST_ISQL, args, script, env);
  if (result.exit_code != 0 || !result.err.empty()) {
    throw std::runtime_error("RowSnapshot: isql on " + database + " failed (status " +
                             std::to_string(result.exit_code) + "):\n" + result.out +
                             result.err);
  }
  std::map<std::string, std::string> snapshot;
  size_t start = 0;
  const std::string& out = result.out;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(start, end - start);
    start = end + 1;
    size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos || line.compare(first, 8, kMarker) != 0) continue;
    line.erase(line.find_last_not_of(" \r") + 1);
    std::string rest = line.substr(first + 8);
    size_t bar = rest.rfind('|');
    snapshot[rest.substr(0, bar)] = rest.substr(bar + 1);
  }
  if (snapshot.size() != tables.size()) {
    throw std::runtime_error("RowSnapshot: read " + std::to_string(snapshot.size()) +
                             " of " + std::to_string(tables.size()) +
                             " tables from isql's output:\n" + out);
  }
  return snapshot;
}

}  // namespace ibtest
