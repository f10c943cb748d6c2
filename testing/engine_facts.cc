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

Facts ReadFacts() {
  const std::string db = DatabaseFromSql("");
  Facts facts;
  // "4.0.7": the major version is the number before the first dot.
  facts.major_version = Number(
      QueryColumn(db, "select rdb$get_context('SYSTEM', 'ENGINE_VERSION') from rdb$database")
          .at(0),
      "the engine version");
  // Every name column of the catalog has the domain of relation names.
  std::vector<std::string> length = QueryColumn(
      db, "select rdb$character_length from rdb$fields where rdb$field_name = 'RDB$RELATION_NAME'");
  std::vector<std::string> bytes = QueryColumn(
      db, "select rdb$field_length from rdb$fields where rdb$field_name = 'RDB$RELATION_NAME'");
  facts.name_length = Number(length.at(0), "the name length");
  facts.name_bytes = Number(bytes.at(0), "the name width");
  return facts;
}

const Facts& TheFacts() {
  static std::mutex mutex;
  static Facts* facts = nullptr;
  std::lock_guard<std::mutex> lock(mutex);
  // Not cached on failure: the next call tries again.
  if (facts == nullptr) facts = new Facts(ReadFacts());
  return *facts;
}

}  // namespace

int EngineMajorVersion() { return TheFacts().major_version; }

int CatalogNameLength() { return TheFacts().name_length; }

int CatalogNameBytes() { return TheFacts().name_bytes; }

std::string CatalogPadded(const std::string& name) {
  const std::size_t width = static_cast<std::size_t>(CatalogNameBytes());
  if (name.size() > width) {
    throw std::invalid_argument("name wider than the catalog's: " + name);
  }
  return name + std::string(width - name.size(), ' ');
}

}  // namespace ibtest
