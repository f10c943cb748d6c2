// The character set of a -recreate script: texts outside ASCII are put back
// exactly only through a connection of the character set the catalog holds
// them in, and the script stops at its first statement under any other.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_database.h"
#include "metadata_extract.h"
#include "run_program.h"
#include "recreate/script_checks.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

// Everything here is in a WIN1251 database, loaded through UTF-8: the
// catalog holds the sources in UTF-8, the literals compiled into WIN1251.
const char kCyrillic[] =
    "create table names_t (id integer not null primary key, \"ИМЯ\" varchar(20));\n"
    "alter table names_t add constraint ck_name check (\"ИМЯ\" <> 'Запрет');\n"
    "create exception \"ОШИБКА\" 'Нет такого имени';\n"
    "create view \"ВИД\" (id) as select id from names_t where \"ИМЯ\" = 'Привет';\n"
    "comment on view \"ВИД\" is 'Все приветы';\n"
    "create index names_id on names_t (id);\n"
    "set term ^;\n"
    "create procedure greetings returns (n integer) as\n"
    "begin\n"
    "  -- сколько приветов\n"
    "  select count(*) from \"ВИД\" into n;\n"
    "  if (n = 0) then exception \"ОШИБКА\";\n"
    "  suspend;\n"
    "end^\n"
    "set term ;^\n"
    "insert into names_t values (1, 'Привет');\n"
    "insert into names_t values (2, 'Пока');\n"
    "commit;\n";

const char kGuardUtf8[] = "run this script with isql -ch UTF8";

ibtest::ProgramResult RunScript(const std::string& script, const std::string& database,
                                const std::string& charset) {
  std::vector<std::string> args = {"-q", "-bail"};
  if (!charset.empty()) args.insert(args.end(), {"-ch", charset});
  args.insert(args.end(), {"-i", script, database});
  return ibtest::RunProgram(MDPRUNE_ISQL, args);
}

TEST(RecreateCharset, TextsOutsideAsciiComeBackOnlyThroughUtf8) {
  const ibtest::ExtractOptions utf8{"", "", "UTF8"};
  const std::string db = ibtest::DatabaseFromExtract(kCyrillic, 3, utf8, "WIN1251");
  const std::vector<std::string> before = ibtest::ExtractMetadata(db, utf8);
  const std::string script = db + ".recreate.sql";
  Outcome run = RunOn(db, {"-recreate", script, "-v", "ВИД", "-x", "ОШИБКА", "-c", "CK_NAME"});
  ASSERT_EQ(run.exit_code, 0) << run.out;
  const std::string text = ReadFile(script);
  EXPECT_NE(text.find("'Привет'"), std::string::npos) << text;
  EXPECT_NE(text.find("N = CAST('run this script with isql -ch UTF8' AS INTEGER);"),
            std::string::npos)
      << text;

  // Without a character set (isql's default) the guard stops the script
  // before anything is created: Firebird 4 and 5 would store the letters as
  // "?", Firebird 3 would compile 'Привет' as bytes that match no name.
  for (const char* charset : {"", "NONE", "WIN1251"}) {
    SCOPED_TRACE(std::string("isql -ch ") + charset);
    ibtest::ProgramResult stopped = RunScript(script, db, charset);
    EXPECT_EQ(stopped.exit_code, 1) << stopped.out;
    EXPECT_NE(stopped.err.find(std::string("conversion error from string \"") + kGuardUtf8 +
                               "\""),
              std::string::npos)
        << stopped.err;
    EXPECT_EQ(Catalog(db, kViews), std::vector<std::string>{});
  }

  ibtest::ProgramResult replay = RunScript(script, db, "UTF8");
  EXPECT_EQ(replay.exit_code, 0) << replay.out << replay.err;
  EXPECT_EQ(replay.err, "");
  EXPECT_TRUE(ibtest::SameMetadata(before, ibtest::ExtractMetadata(db, utf8)));
  // What the texts do, not only what they say: the literal still matches.
  EXPECT_EQ(Catalog(db, "select n from greetings"), std::vector<std::string>{"1"});
  ibtest::ProgramResult refused = ibtest::RunProgramWithInput(
      MDPRUNE_ISQL, {"-q", "-ch", "UTF8", db}, "insert into names_t values (3, 'Запрет');\n");
  EXPECT_NE(refused.err.find("CK_NAME"), std::string::npos) << refused.out << refused.err;
}

TEST(RecreateCharset, AnAsciiScriptRunsUnderAnyCharacterSet) {
  const ibtest::ExtractOptions utf8{"", "", "UTF8"};
  const std::string db = ibtest::DatabaseFromExtract(kCyrillic, 3, utf8, "WIN1251");
  const std::string script = db + ".recreate.sql";
  ASSERT_EQ(RunOn(db, {"-recreate", script, "-i", "NAMES_ID"}).exit_code, 0);
  EXPECT_EQ(ReadFile(script).find("MON$CHARACTER_SET_ID"), std::string::npos) << ReadFile(script);
  Replay(script, db);
  EXPECT_EQ(Catalog(db, "select rdb$index_name from rdb$indices where rdb$index_name = 'NAMES_ID'"),
            std::vector<std::string>{"NAMES_ID"});
}

}  // namespace
}  // namespace mdprune
