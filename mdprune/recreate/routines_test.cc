// -recreate FILE and routines: the script writes each routine's header as
// the server reads it back (a parameter's NOT NULL, COLLATE and default in
// the server's order; a UDF's CSTRING by its characters), routines and
// triggers of a plug-in engine with their entry points, PSQL that holds the
// script's usual terminator, and the comments on a package's private
// routines. Each case is a round trip: the metadata extract after the
// script equals the one before the run.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixture_database.h"
#include "metadata_extract.h"
#include "row_snapshot.h"
#include "run_program.h"
#include "udr_module.h"
#include "recreate/script_checks.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

struct RoutineCase {
  const char* what;
  const char* sql;  // the database's script (dialect 3)
  std::vector<std::string> args;  // besides -database and -recreate
  // A catalog query that lists what the run must have dropped.
  const char* dropped;
};

const char kParameters[] =
    "create domain d_name varchar(20) character set utf8;\n"
    "create domain d_code varchar(20) character set utf8 not null;\n"
    "create table t (id integer, c varchar(20) character set utf8);\n"
    "insert into t values (1, 'a');\n"
    "set term ^;\n"
    "create procedure p_own (a varchar(20) character set utf8 not null collate unicode_ci,\n"
    "  d char(3) character set win1252 not null collate pxw_swedfin,\n"
    "  b varchar(20) character set utf8 not null collate unicode_ci = 'x',\n"
    "  c varchar(20) character set utf8 collate unicode_ci default 'y')\n"
    "returns (r varchar(20) character set utf8 not null collate unicode_ci) as\n"
    "begin r = a; suspend; end^\n"
    "create procedure p_domains (a d_name not null collate unicode_ci,\n"
    "  c type of d_name not null collate unicode_ci,\n"
    "  b d_code collate unicode_ci_ai default 'z',\n"
    "  d type of column t.c not null collate unicode_ci = 'w')\n"
    "returns (r d_name not null collate unicode_ci, s type of d_name not null collate "
    "unicode_ci) as\n"
    "begin r = a; s = c; suspend; end^\n"
    "create function f_own (a varchar(20) character set utf8 not null collate unicode_ci,\n"
    "  b d_name not null collate unicode_ci = 'q')\n"
    "returns varchar(20) character set utf8 not null collate unicode_ci as\n"
    "begin return a || b; end^\n"
    "create function f_domain (a type of column t.c not null collate unicode_ci)\n"
    "returns d_name not null collate unicode_ci as\n"
    "begin return a; end^\n"
    "set term ;^\n";

// Firebird's other not-equal operators hold the script's usual terminator;
// '!!' in a string keeps the next choice out as well.
const char kCaretOperators[] =
    "create table t (id integer, n integer);\n"
    "insert into t values (1, 2);\n"
    "set term ~;\n"
    "create procedure p_caret (a integer, b integer) returns (r integer) as\n"
    "begin\n"
    "  r = 0;\n"
    "  if (a ^= b) then r = 1;\n"
    "  if (a ^> b) then r = r + 2;\n"
    "  if (a ^< b) then r = r + 4;\n"
    "  suspend;\n"
    "end~\n"
    "create function f_caret (a integer) returns varchar(10) as\n"
    "begin\n"
    "  if (a ^= 0) then return '!!';\n"
    "  return '^';\n"
    "end~\n"
    "create trigger t_caret for t before insert as\n"
    "begin\n"
    "  if (new.n ^= 0 and new.id ^< 0) then new.n = 0;\n"
    "end~\n"
    "create view v_caret (id) as select id from t where n ^= 0 and id ^> 0~\n"
    "set term ;~\n";

// A legacy UDF's CSTRING is declared in characters; the catalog also holds
// its length in bytes, four times more in UTF8.
const char kCstrings[] =
    "declare external function f_cstring cstring(255) character set utf8, cstring(10),\n"
    "  cstring(20) character set win1252, char(5) character set utf8\n"
    "  returns cstring(255) character set utf8 free_it\n"
    "  entry_point 'IB_UDF_lower' module_name 'ib_udf';\n";

// Routines only in the package body, with comments on them and their
// parameters; the body uses a view, so that dropping the view drops the
// body alone.
const char kPrivateRoutines[] =
    "create table t (id integer);\n"
    "insert into t values (7);\n"
    "create view v (id) as select id from t;\n"
    "set term ^;\n"
    "create package pk as\n"
    "begin\n"
    "  procedure pub (a integer) returns (b integer);\n"
    "  function fpub (a integer) returns integer;\n"
    "end^\n"
    "create package body pk as\n"
    "begin\n"
    "  procedure priv (x integer) returns (y integer) as\n"
    "  begin select count(*) from v where id = :x into :y; suspend; end\n"
    "  function fpriv (x integer) returns integer as begin return x + 1; end\n"
    "  procedure pub (a integer) returns (b integer) as\n"
    "  begin select y from priv(:a) into :b; suspend; end\n"
    "  function fpub (a integer) returns integer as begin return fpriv(a); end\n"
    "end^\n"
    "set term ;^\n"
    "comment on procedure pk.pub is 'public procedure';\n"
    "comment on procedure parameter pk.pub.a is 'its input';\n"
    "comment on function pk.fpub is 'public function';\n"
    "comment on procedure pk.priv is 'private procedure';\n"
    "comment on procedure parameter pk.priv.x is 'private input';\n"
    "comment on procedure parameter pk.priv.y is 'private output';\n"
    "comment on function pk.fpriv is 'private function';\n"
    "comment on function parameter pk.fpriv.x is 'private argument';\n";

const char kPackageBodies[] =
    "select rdb$package_name from rdb$packages where rdb$package_body_source is not null "
    "order by 1";

TEST(RecreateRoutines, TheScriptPutsBackEachRoutineAsTheServerReadsIt) {
  const std::vector<RoutineCase> cases = {
      {"NOT NULL, COLLATE and default of parameters", kParameters, {"-p", "*", "-f", "*"},
       kProcedures},
      {"NOT NULL, COLLATE and default of parameters, -ce", kParameters,
       {"-ce", "-p", "*", "-f", "*"}, kFunctions},
      {"^= and ^> in PSQL", kCaretOperators, {"-p", "*", "-f", "*", "-t", "*", "-v", "*"},
       kTriggers},
      {"a UDF's CSTRING in UTF8", kCstrings, {"-f", "*"}, kFunctions},
      {"comments on private routines, the whole package", kPrivateRoutines, {"-k", "pk"},
       kPackages},
      {"comments on private routines, the body alone", kPrivateRoutines, {"-v", "v"},
       kPackageBodies},
  };
  for (const RoutineCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string db = ibtest::DatabaseFromSql(c.sql, 3);
    const std::string script = db + ".recreate.sql";
    const std::vector<std::string> before = ibtest::ExtractMetadata(db);
    const std::map<std::string, std::string> rows = ibtest::RowSnapshot(db);
    const std::vector<std::string> listed = Catalog(db, c.dropped);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"-recreate", script});
    Outcome run = RunOn(db, args);
    EXPECT_EQ(run.exit_code, 0) << run.out;
    EXPECT_NE(Catalog(db, c.dropped), listed) << "nothing was dropped";
    Replay(script, db);
    EXPECT_TRUE(ibtest::SameMetadata(before, ibtest::ExtractMetadata(db)))
        << ReadFile(script);
    EXPECT_EQ(ibtest::RowSnapshot(db), rows);
  }
}

// Routines and triggers of the UDR engine, in and out of a package, with
// their parameters, an engine's text (AS '...'), a view on a procedure's
// outputs, a PSQL procedure that uses them, comments and privileges. Their
// entry points are the tests' UDR module's (udr_module.h); loaded with it.
const char kExternalRoutines[] =
    "set term ^;\n"
    "create procedure p_ext (a integer not null,\n"
    "  b varchar(10) character set utf8 not null collate unicode_ci = 'x')\n"
    "returns (c integer, d varchar(10))\n"
    "external name 'ibtest_udr!procedure!its own words' engine udr^\n"
    "create procedure p_exec (a integer) external name 'ibtest_udr!procedure' engine udr\n"
    "as 'the engine''s text'^\n"
    "create function f_ext (a integer, b varchar(5) = 'y') returns integer deterministic\n"
    "external name 'ibtest_udr!function' engine udr^\n"
    "create function f_text (a integer) returns varchar(10)\n"
    "external name 'ibtest_udr!function' engine udr as 'text'^\n"
    "create trigger t_ext for t active before insert position 3\n"
    "external name 'ibtest_udr!trigger' engine udr^\n"
    "create trigger t_text for t inactive after update or delete position 0\n"
    "external name 'ibtest_udr!trigger!x' engine udr as 'its text'^\n"
    "create package pk as\n"
    "begin\n"
    "  procedure pp (a integer) returns (b integer);\n"
    "  function pf (a integer) returns integer;\n"
    "end^\n"
    "create package body pk as\n"
    "begin\n"
    "  procedure pp (a integer) returns (b integer)\n"
    "    external name 'ibtest_udr!procedure' engine udr;\n"
    "  function pf (a integer) returns integer external name 'ibtest_udr!function' engine udr;\n"
    "  procedure priv (x integer) external name 'ibtest_udr!procedure' engine udr;\n"
    "end^\n"
    "create procedure p_psql returns (n integer) as\n"
    "begin\n"
    "  select c from p_ext(1, 'a') into :n;\n"
    "  n = f_ext(n) + pk.pf(n);\n"
    "  suspend;\n"
    "end^\n"
    "set term ;^\n"
    "create view v_ext (c, d) as select c, d from p_ext(1, 'v');\n"
    "comment on procedure p_ext is 'external procedure';\n"
    "comment on procedure parameter p_ext.a is 'its input';\n"
    "comment on function f_ext is 'external function';\n"
    "comment on trigger t_ext is 'external trigger';\n"
    "comment on procedure pk.priv is 'private and external';\n"
    "grant execute on procedure p_ext to procedure p_psql;\n"
    "grant execute on function f_ext to public;\n"
    "commit;\n";

struct RunCase {
  const char* what;
  std::vector<std::string> args;  // besides -database and -recreate
  // A catalog query that lists what the run must have dropped.
  const char* dropped;
};

TEST(RecreateRoutines, RoutinesOfAPlugInEngineComeBackWithTheirEntryPoints) {
  const std::vector<std::string> udr = ibtest::UdrModuleEnvironment();
  // The rows go in before the triggers, which fail when they run.
  const std::string empty = ibtest::DatabaseFromSql(
      "create table t (id integer, s varchar(10));\ninsert into t values (1, 'a');\n", 3);
  const std::string loaded = ibtest::TempPath("external-routines.fdb");
  std::filesystem::copy_file(empty, loaded);
  ibtest::ProgramResult load = ibtest::RunProgramWithInput(
      MDPRUNE_ISQL, {"-q", "-bail", "-ch", "UTF8", loaded}, kExternalRoutines, udr);
  ASSERT_EQ(load.exit_code, 0) << load.out << load.err;
  ASSERT_EQ(load.err, "");
  const std::vector<RunCase> cases = {
      {"procedures", {"-p", "*"}, kProcedures},
      {"functions", {"-f", "*"}, kFunctions},
      {"triggers", {"-t", "*"}, kTriggers},
      {"a package", {"-k", "*"}, kPackages},
      {"everything, -ce", {"-ce", "-p", "*", "-f", "*", "-t", "*", "-k", "*", "-v", "*"}, kViews},
  };
  int copies = 0;
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string db =
        ibtest::TempPath("external-routines-" + std::to_string(++copies) + ".fdb");
    std::filesystem::copy_file(loaded, db);
    const std::string script = db + ".recreate.sql";
    const std::vector<std::string> before = ibtest::ExtractMetadata(db);
    const std::map<std::string, std::string> rows = ibtest::RowSnapshot(db);
    const std::vector<std::string> listed = Catalog(db, c.dropped);
    // A DBA's run, where the engine finds the module: dropping a view
    // loads the routines it uses.
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"-database", db, "-recreate", script});
    ibtest::ProgramResult run = ibtest::RunProgram(MDPRUNE_BINARY, args, udr);
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(Catalog(db, c.dropped), listed) << "nothing was dropped";
    Replay(script, db, udr);
    EXPECT_TRUE(ibtest::SameMetadata(before, ibtest::ExtractMetadata(db)))
        << ReadFile(script);
    EXPECT_EQ(ibtest::RowSnapshot(db), rows);
  }
}

}  // namespace
}  // namespace mdprune
