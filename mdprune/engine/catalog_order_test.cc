// The order of catalog rows: the server delivers an object's dependents in
// the order their rows lie in the database, which the order the schema was
// made in (and the engine's garbage collection while it was made) decides.
// A run reaches, drops and with -ce commits the same whatever that order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture_database.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

using Names = std::vector<std::string>;

// A view with two dependents: A_PROC, which can go, and Z_FN, which the
// CHECK of the domain D_KEPT calls, so that it stays and keeps the view.
// `function_first` makes Z_FN before A_PROC, so that its dependency row
// lies first.
std::string Schema(bool function_first) {
  const std::string procedure =
      "create procedure a_proc returns (n integer) as begin "
      "select count(*) from v_kept into :n; suspend; end^\n";
  const std::string function =
      "create function z_fn (x integer) returns integer as begin "
      "return (select count(*) from v_kept where id = :x); end^\n";
  return "create table base (id integer not null);\n"
         "create view v_kept as select id from base;\n"
         "commit;\n"
         "set term ^;\n" +
         (function_first ? function + procedure : procedure + function) +
         "set term ;^\n"
         "commit;\n"
         "create domain d_kept integer check (z_fn(value) >= 0);\n"
         "create table uses_d (id integer, v d_kept);\n"
         "commit;\n";
}

TEST(CatalogOrder, ADependentsRowOrderChangesNeitherTheTreeNorWhatIsDropped) {
  const Names tree = {"dropping metadata: ", "V_KEPT (v)", "   A_PROC (p)", "   Z_FN (f)",
                      "      D_KEPT (ERROR)",
                      "Z_FN (f) not dropped: D_KEPT (ERROR) depends on it"};
  struct Case {
    std::vector<std::string> args;
    std::string last_line;
    Names procedures_left;
  };
  const std::vector<Case> cases = {
      // Everything dropped for the view is put back.
      {{"-v", "v_kept"},
       "V_KEPT (v) not dropped: Z_FN (f) depends on it; the 1 object dropped for it is "
       "restored",
       {"A_PROC"}},
      // With -ce A_PROC's drop is committed before Z_FN is reached.
      {{"-ce", "-v", "v_kept"}, "V_KEPT (v) not dropped: Z_FN (f) depends on it", {}},
  };
  for (const Case& c : cases) {
    for (const bool function_first : {false, true}) {
      SCOPED_TRACE(::testing::PrintToString(c.args) +
                   (function_first ? " Z_FN made first" : " A_PROC made first"));
      const std::string db = ibtest::DatabaseFromSql(Schema(function_first));
      const Outcome run = RunOn(db, c.args);
      std::string out;
      for (const std::string& line : tree) out += line + "\r\n";
      out += c.last_line + "\r\n";
      EXPECT_EQ(run.exit_code, 0);
      EXPECT_EQ(run.out, out);
      EXPECT_EQ(Catalog(db, kViews), Names{"V_KEPT"});
      EXPECT_EQ(Catalog(db, kProcedures), c.procedures_left);
      EXPECT_EQ(Catalog(db, kFunctions), Names{"Z_FN"});
    }
  }
}

}  // namespace
}  // namespace mdprune
