// Names as long as the catalog holds (31 characters on Firebird 3, 63 on 4
// and 5), Cyrillic ones on 4 and 5: dropped, and put back by -recreate.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine_facts.h"
#include "fixture_database.h"
#include "metadata_extract.h"
#include "run_program.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

using Names = std::vector<std::string>;

// `prefix` (ASCII) followed by letters up to the longest name: Cyrillic ones
// (two bytes each in UTF-8) from Firebird 4 on, whose limit counts
// characters; Latin ones on Firebird 3, which counts its 31 in bytes.
std::string LongName(const std::string& prefix) {
  const int length = ibtest::CatalogNameLength();
  const char* letter = ibtest::EngineMajorVersion() >= 4 ? "\xd0\xaf" : "Z";
  std::string name = prefix;
  for (int i = static_cast<int>(prefix.size()); i < length; ++i) name += letter;
  return name;
}

std::string ReadScript(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

TEST(LongNames, NamesOfTheCatalogsLengthAreDroppedAndPutBack) {
  const std::string table = LongName("T_");
  const std::string column = LongName("K_");
  const std::string view = LongName("V_");
  const std::string procedure = LongName("P_");
  const std::string exception = LongName("E_");
  const std::string index = LongName("I_");
  const std::string constraint = LongName("C_");
  const std::string sql =
      "create table " + Quoted(table) + " (id integer not null, " + Quoted(column) +
      " integer);\n"
      "alter table " + Quoted(table) + " add constraint " + Quoted(constraint) +
      " primary key (id);\n"
      "create index " + Quoted(index) + " on " + Quoted(table) + " (" + Quoted(column) +
      ");\n"
      "create exception " + Quoted(exception) + " 'too few';\n"
      "create view " + Quoted(view) + " as select id, " + Quoted(column) + " from " +
      Quoted(table) + ";\n"
      "set term ^;\n"
      "create procedure " + Quoted(procedure) + " returns (n integer) as begin\n"
      "  select count(*) from " + Quoted(view) + " into n;\n"
      "  if (n < 0) then exception " + Quoted(exception) + ";\n"
      "  suspend;\n"
      "end^\n"
      "set term ;^\n"
      "insert into " + Quoted(table) + " values (1, 2);\n"
      "commit;\n";
  // Loaded, and the script run, through UTF-8 (see script_charset.h); read
  // without a character set, which passes the catalog's bytes unchanged
  // (Firebird 3's isql -x cannot read 63-character names through UTF-8).
  const ibtest::ExtractOptions utf8{"", "", "UTF8"};
  const std::string db = ibtest::DatabaseFromExtract(sql, 3, utf8);
  const std::string script = db + ".recreate.sql";
  const char everything[] =
      "select trim(rdb$relation_name) from rdb$relations where rdb$relation_name "
      "starting with 'V_' union all select trim(rdb$procedure_name) from rdb$procedures "
      "where rdb$procedure_name starting with 'P_' union all "
      "select trim(rdb$exception_name) from rdb$exceptions "
      "where rdb$exception_name starting with 'E_' union all "
      "select trim(rdb$index_name) from rdb$indices where rdb$index_name starting with 'I_' "
      "union all select trim(rdb$constraint_name) from rdb$relation_constraints "
      "where rdb$constraint_name starting with 'C_' order by 1";
  const Names all = {constraint, exception, index, procedure, view};
  ASSERT_EQ(Catalog(db, everything, 3), all);
  const std::vector<std::string> before = ibtest::ExtractMetadata(db);

  Outcome run = RunOn(db, {"-recreate", script, "-v", Quoted(view), "-x", Quoted(exception),
                           "-i", Quoted(index), "-c", Quoted(constraint)});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(run.out, Lines({"dropping metadata: ", view + " (v)", "   " + procedure + " (p)",
                            exception + " (x)", index + " (i)", constraint + " (c)"}));
  EXPECT_EQ(Catalog(db, everything, 3), Names{});

  ibtest::ProgramResult replay =
      ibtest::RunProgram(MDPRUNE_ISQL, {"-q", "-bail", "-ch", "UTF8", "-i", script, db});
  EXPECT_EQ(replay.exit_code, 0) << replay.out << replay.err;
  EXPECT_EQ(replay.err, "");
  if (!replay.err.empty()) ADD_FAILURE() << ReadScript(script);
  EXPECT_EQ(Catalog(db, everything, 3), all);
  EXPECT_TRUE(ibtest::SameMetadata(before, ibtest::ExtractMetadata(db)));
}

}  // namespace
}  // namespace mdprune
