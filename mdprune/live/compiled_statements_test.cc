// Other attachments' compiled statements matched against the run's objects
// (on an embedded database, another attachment of this process), and SQL
// texts shortened to one line.

#include "live/compiled_statements.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "TIBDatabase.h"
#include "TIBTransaction.h"
#include "engine_facts.h"
#include "fixture_database.h"
#include "dry_run/other_attachment.h"

namespace mdprune {
namespace {

TEST(OneLine, BlanksAndLineEndsBecomeOneBlankAndALongTextIsCut) {
  struct Case {
    std::string text;
    std::size_t width;
    std::string line;
  };
  const std::string hundred(100, 'x');
  // Two bytes each, one character each.
  std::string umlauts;
  for (int i = 0; i < 100; ++i) umlauts += "\xc3\xa4";
  const std::vector<Case> cases = {
      {"select id\r\n  from\tv2\n", 100, "select id from v2"},
      {"  \n select 1 \n\n", 100, "select 1"},
      {"", 100, ""},
      {hundred, 100, hundred},
      {hundred + "y", 100, std::string(97, 'x') + "..."},
      {umlauts, 100, umlauts},
      {umlauts + "y", 10, umlauts.substr(0, 14) + "..."},
      {"select a,\n b from t", 12, "select a,..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(OneLine(c.text, c.width), c.line);
  }
}

// The run's own attachment, reading the monitoring tables in a read-only
// transaction.
class Reader {
 public:
  explicit Reader(const std::string& db) {
    database_.DatabaseName = db;
    database_.Open();
    transaction_.Params.Add("read");
    transaction_.SetDefaultDatabase(&database_);
    transaction_.DefaultAction = ibx::TARollback;
    transaction_.StartTransaction();
  }

  // What ReadCompiledStatements returns and reads for `objects`.
  bool Read(const std::vector<WatchedObject>& objects,
            std::map<std::string, std::vector<std::string>>* lines) {
    return ReadCompiledStatements(database_, transaction_, objects, 1, lines);
  }

 private:
  ibx::TIBDatabase database_;
  ibx::TIBTransaction transaction_;
};

// A statement has an object compiled when its text names the object as a
// whole identifier, whatever the object's kind; several are named in the
// order given. Before Firebird 5 nothing can be read, and nothing is.
TEST(CompiledStatements, ATextNamesTheObjectsItRefersTo) {
  struct Case {
    std::vector<WatchedObject> objects;
    std::string named;  // empty: no line
  };
  const std::vector<Case> cases = {
      {{{"V2", 0}}, "V2"},
      {{{"V3", 0}, {"V2", 0}}, "V3, V2"},
      {{{"V2", 5}}, "V2"},
      {{{"V1", 0}, {"LONELY", 0}}, ""},
      {{{"V", 0}, {"ID", 0}}, "ID"},
      {{}, ""},
  };
  const std::string db = ibtest::FixtureCopy("mdprune.sql");
  const std::string query = "select id from v2 -- v1\nwhere id in (select id from v3)";
  OtherAttachment other(db, "", "", query);
  const bool compiled = ibtest::EngineMajorVersion() >= 5;
  const std::string id = compiled ? other.CompiledStatementId() : std::string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    Reader reader(db);
    std::map<std::string, std::vector<std::string>> lines;
    EXPECT_EQ(reader.Read(c.objects, &lines), compiled);
    std::map<std::string, std::vector<std::string>> expected;
    if (compiled && !c.named.empty()) {
      ASSERT_EQ(lines.size(), 1u);
      expected[lines.begin()->first] = {"  statement " + id + " has " + c.named +
                                        " compiled: " + OneLine(query)};
    }
    EXPECT_EQ(lines, expected);
  }
}

}  // namespace
}  // namespace mdprune
