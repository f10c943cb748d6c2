#include "engine_facts.h"

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "fixture_database.h"

namespace ibtest {
namespace {

struct Facts {
  int major_version = 0;
  int name_length = 0;
  int name_bytes = 0;
};

int Number(const std::string& text, const std::string& what) {
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str() || value <= 0) {
    throw std::runtime_error("cannot read " + what + " from \"" + text + "\"");
  }
  return static_cast<int>(value);
}

// The facts of the engine under test, or of the server's engine: its files,
// recorded as such, are read with its programs.
Facts ReadFacts(bool server) {
  const std::string db = server ? ServerDatabaseFromSql("") : DatabaseFromSql("");
  Facts facts;
  // "4.0.7": the major version is the number before the first dot.
  facts.major_version = Number(
      QueryColumn(db, "select rdb$get_context('SYSTEM', 'ENGINE_VERSION') from rdb$database")
          .at(0),
      "the engine version");
  // Every name column of the catalog has the domain of relation names.
  std::vector<std::string> length = QueryColumn(
      db, "select rdb$character_length from rdb$fields where rdb$field_name = 'RDB$RELATION_NAME'");
  // The characters times the bytes of each in the name's character set:
  // Firebird 3 gives RDB$FIELD_LENGTH in characters for the catalog's
  // UNICODE_FSS names.
  std::vector<std::string> bytes = QueryColumn(
      db,
      "select f.rdb$character_length * c.rdb$bytes_per_character from rdb$fields f "
      "join rdb$character_sets c on c.rdb$character_set_id = f.rdb$character_set_id "
      "where f.rdb$field_name = 'RDB$RELATION_NAME'");
  facts.name_length = Number(length.at(0), "the name length");
  facts.name_bytes = Number(bytes.at(0), "the name width");
  return facts;
}

const Facts& TheFacts(bool server = false) {
  static std::mutex mutex;
  static Facts* facts[2] = {nullptr, nullptr};
  std::lock_guard<std::mutex> lock(mutex);
  // Not cached on failure: the next call tries again.
  if (facts[server] == nullptr) facts[server] = new Facts(ReadFacts(server));
  return *facts[server];
}

bool ThroughServer(const std::string& database) {
  size_t colon = database.find(':');
  return !database.empty() && database[0] != '/' && colon != std::string::npos &&
         colon > 1;
}

}  // namespace

int EngineMajorVersion() { return TheFacts().major_version; }

int CatalogNameLength() { return TheFacts().name_length; }

int CatalogNameBytes() { return TheFacts().name_bytes; }

std::string CatalogPadded(const std::string& name, const std::string& database) {
  const std::size_t width =
      static_cast<std::size_t>(TheFacts(ThroughServer(database)).name_bytes);
  if (name.size() > width) {
    throw std::invalid_argument("name wider than the catalog's: " + name);
  }
  return name + std::string(width - name.size(), ' ');
}

std::string DeniedTaskMessage() {
  return EngineMajorVersion() >= 4
             ? "Unable to perform operation"
             : "Unable to perform operation.  You must be either SYSDBA or owner of the "
               "database";
}

}  // namespace ibtest
