// The script file with room: a unit put in front of what it holds is, at
// every moment of its writing, whole or in a comment, so that isql runs
// the file as it stood before or as it stands after.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "fixture_database.h"
#include "run_program.h"
#include "recreate/script_checks.h"
#include "recreate/script_file.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

const char kTable[] = "create table t (id integer);\n";
const std::string kHead = "/* a head */\nSET AUTODDL OFF;\n";
const std::string kBody = "\nCREATE VIEW A AS SELECT ID FROM T;\nCOMMIT WORK;\n";
const std::string kUnit =
    "\nSET TERM ^ ;\nCREATE VIEW B AS SELECT ID FROM T WHERE 'it''s /*' <> '' -- no\n^\n"
    "COMMIT WORK ^\nSET TERM ; ^\n";
constexpr std::size_t kRoom = 300;

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The views that `script` leaves in a new database, run with isql -bail.
std::vector<std::string> ViewsAfter(const std::string& script) {
  const std::string db = ibtest::DatabaseFromSql(kTable);
  ibtest::ProgramResult run = ibtest::RunProgram(MDPRUNE_ISQL, {"-q", "-bail", "-i", script, db});
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  return Catalog(db, kViews);
}

// Each moment of a unit's writing, made by hand in a copy of the file: the
// unit cut short at several places, or whole, before the two characters
// that open it are written; then Prepend itself.
TEST(ScriptFileRoom, AUnitIsWholeOrInAComment) {
  const std::string path = ibtest::TempPath("room.sql");
  ScriptFile file(path);
  file.ReplaceWithRoom(kHead, kRoom, kBody);
  const std::string before = ReadFile(path);
  ASSERT_EQ(before.size(), kHead.size() + 2 + kRoom + 2 + kBody.size());
  EXPECT_EQ(ViewsAfter(path), std::vector<std::string>{"A"});

  const std::string written = "  " + kUnit + "/*";
  const std::size_t at = kHead.size() + 2 + kRoom - written.size();
  for (std::size_t cut = 0; cut <= written.size(); cut += 9) {
    SCOPED_TRACE("the unit's first " + std::to_string(cut) + " bytes written");
    std::string moment = before;
    moment.replace(at, cut, written.substr(0, cut));
    const std::string copy = ibtest::TempPath("room-" + std::to_string(cut) + ".sql");
    WriteText(copy, moment);
    EXPECT_EQ(ViewsAfter(copy), std::vector<std::string>{"A"});
  }
  std::string whole = before;
  whole.replace(at, written.size(), written);
  const std::string copy = ibtest::TempPath("room-whole.sql");
  WriteText(copy, whole);
  EXPECT_EQ(ViewsAfter(copy), std::vector<std::string>{"A"});

  ASSERT_TRUE(file.Prepend(kHead, kUnit));
  std::string opened = whole;
  opened.replace(at, 2, "*/");
  EXPECT_EQ(ReadFile(path), opened);
  EXPECT_EQ(ViewsAfter(path), (std::vector<std::string>{"A", "B"}));
}

// What Prepend refuses, changing nothing: a whole version must be written.
TEST(ScriptFileRoom, PrependRefusesWhatTheRoomCannotHold) {
  struct Case {
    const char* what;
    std::string head;
    std::string unit;
  };
  const std::vector<Case> cases = {
      {"a unit that holds */", kHead, "\nCOMMENT ON VIEW A IS 'a */ b';\n"},
      {"a unit that ends in *", kHead, "\nCREATE VIEW C AS SELECT *"},
      {"a unit that begins with /", kHead, "/\n"},
      {"a head of another length", kHead + " ", kUnit},
      {"a unit larger than the room", kHead, "\n" + std::string(kRoom, '-') + "\n"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    const std::string path = ibtest::TempPath("refused-" + std::to_string(i) + ".sql");
    ScriptFile file(path);
    file.ReplaceWithRoom(kHead, kRoom, kBody);
    const std::string before = ReadFile(path);
    EXPECT_FALSE(file.Prepend(c.head, c.unit));
    EXPECT_EQ(ReadFile(path), before);
  }
  // A file written whole has no room at all.
  const std::string path = ibtest::TempPath("whole.sql");
  ScriptFile file(path);
  file.Replace(kHead + kBody);
  EXPECT_FALSE(file.Prepend(kHead, kUnit));
  EXPECT_EQ(ReadFile(path), kHead + kBody);
}

}  // namespace
}  // namespace mdprune
