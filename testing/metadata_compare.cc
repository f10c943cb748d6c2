// metadata_compare: compares the metadata (and, with -rows, the table rows)
// of two databases as the harness does, for scripts.
//
//   metadata_compare [-user U] [-password P] [-ch CHARSET] [-rows] BEFORE AFTER
//   metadata_compare [-user U] [-password P] [-ch CHARSET] -extract DATABASE
//   metadata_compare [-user U] [-password P] [-ch CHARSET] -loadable DATABASE
//
// Exit code 0 when they are the same (one line says how much was compared),
// 1 when they differ (the differences follow), 2 when a database cannot be
// read or the arguments are wrong. -extract prints the statements of one
// database as they are compared, one per line; -loadable prints the script
// that builds its metadata in an empty database (LoadableExtract), and on
// standard error "N terminators moved off line comments" when there were.

#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "metadata_extract.h"
#include "row_snapshot.h"

namespace {

int Usage() {
  std::cerr << "usage: metadata_compare [-user U] [-password P] [-ch CHARSET] "
               "[-rows] BEFORE AFTER\n"
               "       metadata_compare [-user U] [-password P] [-ch CHARSET] "
               "-extract DATABASE\n"
               "       metadata_compare [-user U] [-password P] [-ch CHARSET] "
               "-loadable DATABASE\n";
  return 2;
}

int Compare(const std::vector<std::string>& databases, bool rows,
            const ibtest::ExtractOptions& options) {
  std::vector<std::string> before = ibtest::ExtractMetadata(databases[0], options);
  std::vector<std::string> after = ibtest::ExtractMetadata(databases[1], options);
  ibtest::ExtractDifference difference = ibtest::CompareExtracts(before, after);
  bool same = difference.Same();
  if (same) {
    std::cout << "same metadata: " << before.size() << " statements\n";
  } else {
    std::cout << "the metadata differ:\n" << ibtest::DescribeDifference(difference, 20);
  }
  if (rows) {
    std::map<std::string, std::string> first = ibtest::RowSnapshot(databases[0], options);
    std::map<std::string, std::string> second = ibtest::RowSnapshot(databases[1], options);
    if (first == second) {
      std::cout << "same rows: " << first.size() << " tables\n";
    } else {
      same = false;
      std::cout << "the rows differ:\n";
      for (const auto& table : first) {
        auto found = second.find(table.first);
        if (found == second.end()) {
          std::cout << "  " << table.first << ": " << table.second << " -> no table\n";
        } else if (found->second != table.second) {
          std::cout << "  " << table.first << ": " << table.second << " -> "
                    << found->second << "\n";
        }
      }
      for (const auto& table : second) {
        if (first.count(table.first) == 0) {
          std::cout << "  " << table.first << ": no table -> " << table.second << "\n";
        }
      }
    }
  }
  return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  ibtest::ExtractOptions options;
  bool rows = false;
  bool extract = false;
  bool loadable = false;
  std::vector<std::string> databases;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc;
    if (arg == "-user" && has_value) {
      options.user = argv[++i];
    } else if (arg == "-password" && has_value) {
      options.password = argv[++i];
    } else if (arg == "-ch" && has_value) {
      options.charset = argv[++i];
    } else if (arg == "-rows") {
      rows = true;
    } else if (arg == "-extract") {
      extract = true;
    } else if (arg == "-loadable") {
      loadable = true;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else {
      databases.push_back(arg);
    }
  }
  bool one = extract || loadable;
  if (databases.size() != (one ? 1u : 2u) || (one && rows) || (extract && loadable)) {
    return Usage();
  }
  try {
    if (loadable) {
      size_t repaired = 0;
      std::cout << ibtest::LoadableExtract(databases[0], options, &repaired);
      if (repaired > 0) {
        std::cerr << repaired << " terminators moved off line comments\n";
      }
      return 0;
    }
    if (extract) {
      for (const std::string& statement : ibtest::ExtractMetadata(databases[0], options)) {
        std::cout << statement << "\n";
      }
      return 0;
    }
    return Compare(databases, rows, options);
  } catch (const std::exception& error) {
    std::cerr << "metadata_compare: " << error.what() << "\n";
    return 2;
  }
}
