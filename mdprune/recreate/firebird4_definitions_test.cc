// What Firebird 4 added to the definitions that -recreate writes: the SQL
// SECURITY of procedures, functions, packages and triggers; parameters,
// results, variables and computed columns of INT128, NUMERIC of more than 18
// digits, DECFLOAT, the WITH TIME ZONE types and BINARY/VARBINARY; identity
// columns that what is dropped reads. Skipped before Firebird 4. The
// harness's isql (Firebird 3's) cannot extract these types ("Unknown data
// type 26"), so the round trip compares the catalog itself: every column of
// the catalog that these definitions fill, before the run and after the
// script.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_facts.h"
#include "fixture_database.h"
#include "metadata_extract.h"
#include "recreate/script_checks.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

using Names = std::vector<std::string>;

const char kFixture[] = "recreate_firebird4.sql";
const char kBeforeFirebird4[] =
    "no SQL SECURITY, INT128, DECFLOAT or time zones before Firebird 4";

// A type as rdb$fields holds it, the name of an implicit domain left out
// (the server makes it anew).
#define FIELD_FACTS                                                                        \
  "iif(f.rdb$field_name starting with 'RDB$', 'RDB$', trim(f.rdb$field_name)) || '/' || " \
  "f.rdb$field_type || '/' || coalesce(f.rdb$field_sub_type, '-') || '/' || "              \
  "f.rdb$field_length || '/' || coalesce(f.rdb$field_scale, '-') || '/' || "              \
  "coalesce(f.rdb$field_precision, '-') || '/' || coalesce(f.rdb$character_length, '-') " \
  "|| '/' || coalesce(f.rdb$character_set_id, '-') || '/' || "                            \
  "coalesce(f.rdb$collation_id, '-') || '/' || coalesce(f.rdb$null_flag, '-') || '/' || "  \
  "coalesce(cast(f.rdb$computed_source as varchar(200)), '-') "

#define SECURITY_OF(column) \
  "coalesce(case " column " when true then 'DEFINER' when false then 'INVOKER' end, '-')"

// What the catalog holds of the fixture's definitions, one line a fact.
const char* const kFacts[] = {
    "select 'procedure ' || coalesce(trim(rdb$package_name) || '.', '') || "
    "trim(rdb$procedure_name) || ' ' || " SECURITY_OF("rdb$sql_security") " || ' ' || "
    "coalesce(rdb$procedure_type, '-') from rdb$procedures "
    "where coalesce(rdb$system_flag, 0) = 0 order by 1",
    "select 'function ' || coalesce(trim(rdb$package_name) || '.', '') || "
    "trim(rdb$function_name) || ' ' || " SECURITY_OF("rdb$sql_security") " || ' ' || "
    "coalesce(rdb$deterministic_flag, '-') from rdb$functions "
    "where coalesce(rdb$system_flag, 0) = 0 order by 1",
    "select 'package ' || trim(rdb$package_name) || ' ' || " SECURITY_OF("rdb$sql_security")
    " from rdb$packages where coalesce(rdb$system_flag, 0) = 0 order by 1",
    "select 'trigger ' || trim(rdb$trigger_name) || ' ' || "
    "coalesce(trim(rdb$relation_name), '-') || ' ' || rdb$trigger_type || ' ' || "
    "rdb$trigger_sequence || ' ' || rdb$trigger_inactive || ' ' || "
    SECURITY_OF("rdb$sql_security") " from rdb$triggers "
    "where coalesce(rdb$system_flag, 0) = 0 order by 1",
    "select 'relation ' || trim(rdb$relation_name) || ' ' || " SECURITY_OF("rdb$sql_security")
    " from rdb$relations where coalesce(rdb$system_flag, 0) = 0 order by 1",
    "select 'parameter ' || coalesce(trim(p.rdb$package_name) || '.', '') || "
    "trim(p.rdb$procedure_name) || '.' || trim(p.rdb$parameter_name) || ' ' || "
    "p.rdb$parameter_type || ' ' || p.rdb$parameter_number || ' ' || "
    "coalesce(p.rdb$null_flag, '-') || ' ' || coalesce(p.rdb$parameter_mechanism, '-') || "
    "' ' || coalesce(trim(p.rdb$relation_name) || '.' || trim(p.rdb$field_name), '-') || "
    "' ' || coalesce(cast(p.rdb$default_source as varchar(100)), '-') || ' ' || " FIELD_FACTS
    "from rdb$procedure_parameters p "
    "join rdb$fields f on f.rdb$field_name = p.rdb$field_source "
    "where coalesce(p.rdb$system_flag, 0) = 0 order by 1",
    "select 'argument ' || coalesce(trim(a.rdb$package_name) || '.', '') || "
    "trim(a.rdb$function_name) || '.' || coalesce(trim(a.rdb$argument_name), '(result)') || "
    "' ' || a.rdb$argument_position || ' ' || coalesce(a.rdb$null_flag, '-') || ' ' || "
    "coalesce(a.rdb$argument_mechanism, '-') || ' ' || "
    "coalesce(cast(a.rdb$default_source as varchar(100)), '-') || ' ' || " FIELD_FACTS
    "from rdb$function_arguments a join rdb$fields f on f.rdb$field_name = a.rdb$field_source "
    "where coalesce(a.rdb$system_flag, 0) = 0 order by 1",
    "select 'column ' || trim(rf.rdb$relation_name) || '.' || trim(rf.rdb$field_name) || ' ' "
    "|| rf.rdb$field_position || ' ' || coalesce(rf.rdb$identity_type, '-') || ' ' || "
    "coalesce(trim(rf.rdb$generator_name), '-') || ' ' || coalesce(rf.rdb$null_flag, '-') || "
    "' ' || coalesce(cast(rf.rdb$description as varchar(100)), '-') || ' ' || " FIELD_FACTS
    "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
    "where coalesce(rf.rdb$system_flag, 0) = 0 order by 1",
    "select 'sequence ' || trim(rdb$generator_name) || ' ' || rdb$initial_value || ' ' || "
    "rdb$generator_increment from rdb$generators where coalesce(rdb$system_flag, 0) = 0 "
    "order by 1",
    "select 'privilege ' || trim(rdb$user) || ' ' || rdb$user_type || ' ' || rdb$privilege || "
    "' ' || rdb$grant_option || ' ' || trim(rdb$relation_name) || ' ' || rdb$object_type || "
    "' ' || coalesce(trim(rdb$field_name), '-') from rdb$user_privileges "
    "where rdb$relation_name not starting with 'RDB$' and rdb$relation_name not starting "
    "with 'MON$' and rdb$relation_name not starting with 'SEC$' order by 1",
    // The rows, computed columns included: each value as text.
    "select 'row t ' || t.id || ' ' || t.big || ' ' || t.n38 || ' ' || t.d16 || ' ' || t.d34 "
    "|| ' ' || t.at_tz || ' ' || t.ts_tz || ' ' || hex_encode(t.bin) || ' ' || "
    "hex_encode(t.vbin) || ' ' || t.c_big || ' ' || t.c_tz || ' ' || hex_encode(t.c_bin) || "
    "' ' || t.c_id || ' ' || t.c_d16 from t order by t.id",
    "select 'row t2 ' || id || ' ' || x from t2 order by id",
};

#undef FIELD_FACTS
#undef SECURITY_OF

Names Facts(const std::string& database) {
  Names facts;
  for (const char* query : kFacts) {
    for (std::string& fact : Catalog(database, query)) facts.push_back(std::move(fact));
  }
  return facts;
}

const char kColumnsOfT[] =
    "select rdb$field_name from rdb$relation_fields where rdb$relation_name = 'T' "
    "order by rdb$field_position";

struct Firebird4Case {
  std::vector<std::string> args;  // besides -database and -recreate
  const char* dropped;            // a catalog query that lists what must go
};

// The round trip, with and without -ce, through what the objects hold and
// through the columns they read (the identity column among them); the dry
// run writes the real run's script.
TEST(Firebird4Definitions, TheScriptPutsBackSecurityTypesAndWhatReadsIdentityColumns) {
  if (ibtest::EngineMajorVersion() < 4) GTEST_SKIP() << kBeforeFirebird4;
  const std::vector<Firebird4Case> cases = {
      {{"-p", "*", "-f", "*", "-k", "*", "-t", "*"}, kFunctions},
      {{"-ce", "-p", "*", "-f", "*", "-k", "*", "-t", "*"}, kPackages},
      {{"-v", "v_t", "-k", "pk_none", "-t", "t2_bi", "on_ddl"}, kTriggers},
      {{"-column", "t.id", "t.big"}, kProcedures},
      {{"-ce", "-column", "t.ts_tz", "t.bin"}, kColumnsOfT},
  };
  for (const Firebird4Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::string db = ibtest::FixtureCopy(kFixture, 3);
    const std::string dry_db = ibtest::FixtureCopy(kFixture, 3);
    const Names before = Facts(db);
    const Names listed = Catalog(db, c.dropped);

    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"-dryrun", "-recreate", dry_db + ".sql"});
    Outcome dry = RunOn(dry_db, args);
    EXPECT_EQ(dry.exit_code, 0) << dry.out;
    args = c.args;
    args.insert(args.begin(), {"-recreate", db + ".sql"});
    Outcome run = RunOn(db, args);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(Catalog(db, c.dropped), listed) << "nothing was dropped";
    EXPECT_EQ(WithoutRunLines(ReadFile(dry_db + ".sql")),
              WithoutRunLines(ReadFile(db + ".sql")));

    Replay(db + ".sql", db);
    EXPECT_TRUE(ibtest::SameMetadata(before, Facts(db)));
  }
}

// The statements as the script writes them: SQL SECURITY after a
// function's DETERMINISTIC and a procedure's outputs, in a package's
// header (its routines have none of their own), after a trigger's
// position; none for a trigger without its own, which follows its table's
// (T is SQL SECURITY DEFINER) and must go on doing so. Each type as the
// catalog holds it: BINARY by its sub-type, NUMERIC(30, 2) held as INT128.
// (A computed column is added through EXECUTE STATEMENT, its text a
// literal: see replay_guards.h.)
TEST(Firebird4Definitions, TheScriptWritesEachClauseAndTypeWhereTheServerReadsIt) {
  if (ibtest::EngineMajorVersion() < 4) GTEST_SKIP() << kBeforeFirebird4;
  const std::string db = ibtest::FixtureCopy(kFixture, 3);
  const std::string script = db + ".sql";
  Outcome run = RunOn(db, {"-silent", "-recreate", script, "-p", "*", "-f", "*", "-k", "*",
                           "-t", "*"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  const std::string text = ReadFile(script);
  const std::vector<std::string> statements = {
      "CREATE FUNCTION \"F_BIG\"(\"A\" INT128,\n\"B\" NUMERIC(38, 4) = 1.5)\n"
      "RETURNS DECFLOAT(34)\nDETERMINISTIC\nSQL SECURITY DEFINER\nAS\n",
      "CREATE FUNCTION \"F_BIN\"(\"B\" BINARY(8))\nRETURNS VARBINARY(20)\n"
      "SQL SECURITY INVOKER\nAS\n",
      "CREATE FUNCTION \"F_TZ\"(\"X\" TIMESTAMP WITH TIME ZONE)\n"
      "RETURNS TIMESTAMP WITH TIME ZONE\nAS\n",
      "CREATE PROCEDURE \"P_DEF\"(\"A\" INT128 NOT NULL,\n\"C\" TIME WITH TIME ZONE,\n"
      "\"D\" TYPE OF COLUMN \"T\".\"ID\",\n\"B\" DECFLOAT(34) default 1.5)\n"
      "RETURNS (\"R\" TIMESTAMP WITH TIME ZONE,\n\"D16\" DECFLOAT(16),\n"
      "\"VB\" VARBINARY(10),\n\"N\" NUMERIC(30, 2))\nSQL SECURITY DEFINER\nAS\n",
      "CREATE PROCEDURE \"P_INV\"(\"A\" INTEGER)\nSQL SECURITY INVOKER\nAS\n",
      "CREATE PROCEDURE \"P_NONE\"(\"A\" NUMERIC(20, 3))\nRETURNS (\"Z\" DECFLOAT(34))\nAS\n",
      "CREATE PACKAGE \"PK_DEF\" SQL SECURITY DEFINER AS\n",
      "CREATE PACKAGE \"PK_NONE\" AS\n",
      "CREATE PACKAGE BODY \"PK_DEF\" AS\n",
      "CREATE TRIGGER \"T_BI\" FOR \"T\" ACTIVE BEFORE INSERT POSITION 0\n"
      "SQL SECURITY INVOKER\nas\nbegin",
      "CREATE TRIGGER \"T_BU\" FOR \"T\" ACTIVE BEFORE UPDATE POSITION 0\nas begin",
      "CREATE TRIGGER \"T2_BI\" FOR \"T2\" ACTIVE BEFORE INSERT POSITION 3\n"
      "SQL SECURITY DEFINER\nas begin",
      "CREATE TRIGGER \"T2_BU\" FOR \"T2\" INACTIVE BEFORE UPDATE POSITION 0\nas begin",
      "CREATE TRIGGER \"ON_DDL\" ACTIVE BEFORE CREATE SEQUENCE POSITION 0\n"
      "SQL SECURITY DEFINER\nas begin",
      "ALTER TABLE \"T\" ADD \"C_BIG\" COMPUTED BY (f_big(big))';\n",
      "ALTER TABLE \"T\" ADD \"C_D16\" DECFLOAT(16) COMPUTED BY (f_big(id))';\n",
      "ALTER TABLE \"T\" ADD \"C_TZ\" TIMESTAMP WITH TIME ZONE COMPUTED BY (f_tz(ts_tz))';\n",
      "ALTER TABLE \"T\" ADD \"C_BIN\" VARCHAR(20) CHARACTER SET OCTETS "
      "COMPUTED BY (f_bin(bin))';\n",
  };
  for (const std::string& statement : statements) {
    EXPECT_NE(text.find(statement), std::string::npos) << statement << "\nin:\n" << text;
  }
  Replay(script, db);
  EXPECT_EQ(Catalog(db, "select trim(rdb$trigger_name) || ' ' || " 
                        "coalesce(case rdb$sql_security when true then 'DEFINER' "
                        "when false then 'INVOKER' end, '-') from rdb$triggers "
                        "where rdb$relation_name = 'T' order by 1"),
            (Names{"T_BI INVOKER", "T_BU -"}));
}

}  // namespace
}  // namespace mdprune
