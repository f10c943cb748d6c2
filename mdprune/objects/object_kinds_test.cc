// Firebird 3's kinds of object, and dependents of the object of the kind
// that was named, not of another object of the same name.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine_facts.h"
#include "fixture_database.h"
#include "objects/names.h"
#include "objects/object_kind.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

using Names = std::vector<std::string>;

const Names kAllProcedures = {"CALLS_PKG",      "P_TIMES", "RAISE_CUSTOMERS",
                              "READ_CUSTOMERS", "READ_ORDERS", "SEQ_NO",
                              "TYPED_PARAM",    "USES_SEQ_FN", "USES_SEQ_PROC"};
const Names kAllViews = {"CUSTOMERS_V", "ORDERS_V", "V_TIMES"};
const char kPackageBodies[] =
    "select rdb$package_name from rdb$packages where rdb$valid_body_flag is not null "
    "and coalesce(rdb$system_flag, 0) = 0 order by 1";
const char kChecks[] =
    "select rdb$constraint_name from rdb$relation_constraints "
    "where rdb$constraint_type = 'CHECK' order by 1";

TEST(ObjectKinds, EachKindDropsItsOwnDependents) {
  CheckTreeCases("mdprune_kinds.sql", 1, {
      // An exception or an index of a table's name: the table's readers
      // stay.
      {{"-x", "customers"},
       {"CUSTOMERS (x)", "   RAISE_CUSTOMERS (p)"},
       {{kProcedures, Without(kAllProcedures, {"RAISE_CUSTOMERS"})},
        {kViews, kAllViews}}},
      {{"-i", "orders"},
       {"ORDERS (i)"},
       {{kProcedures, kAllProcedures}, {kViews, kAllViews}}},
      // A procedure and a function of one name are two objects.
      {{"-p", "seq_no"},
       {"SEQ_NO (p)", "   USES_SEQ_PROC (p)"},
       {{kProcedures, Without(kAllProcedures, {"SEQ_NO", "USES_SEQ_PROC"})},
        {kFunctions, {"SEQ_NO", "TOTAL_OF"}}}},
      // The function: the procedure of its name calls it, so goes first
      // with its own caller; an expression index and a check constraint
      // use it.
      {{"-f", "seq_no"},
       {"SEQ_NO (f)", "   CHK_SEQ (c)", "   IX_SEQ (i)", "   SEQ_NO (p)",
        "      USES_SEQ_PROC (p)", "   USES_SEQ_FN (p)"},
       {{kProcedures, Without(kAllProcedures, {"SEQ_NO", "USES_SEQ_FN", "USES_SEQ_PROC"})},
        {kFunctions, {"TOTAL_OF"}},
        {kIndices, {"ORDERS"}},
        {kChecks, {}}}},
      // A function and a package body that read a view; the package's
      // header, and what calls the package, stay. A function reached from
      // the view and named with -f is one object.
      {{"-v", "orders_v", "-f", "total_of"},
       {"ORDERS_V (v)", "   PK_ORDERS (kb)", "   TOTAL_OF (f)"},
       {{kViews, {"CUSTOMERS_V", "V_TIMES"}},
        {kFunctions, {"SEQ_NO"}},
        {kPackages, {"PK_ORDERS"}},
        {kPackageBodies, {}},
        {kProcedures, kAllProcedures}}},
      // A package: what calls its routines goes first.
      {{"-k", "pk_orders"},
       {"PK_ORDERS (k)", "   PK_ORDERS (kb)", "   CALLS_PKG (p)"},
       {{kPackages, {}}, {kProcedures, Without(kAllProcedures, {"CALLS_PKG"})}}},
      // A parameter of the type of a view's column depends on the view.
      {{"-v", "customers_v"},
       {"CUSTOMERS_V (v)", "   TYPED_PARAM (p)"},
       {{kViews, {"ORDERS_V", "V_TIMES"}},
        {kProcedures, Without(kAllProcedures, {"TYPED_PARAM"})}}},
      // The computed field of a view's column stands for its view; once the
      // view is gone, so is the field.
      {{"-p", "p_times"},
       {"P_TIMES (p)", "   V_TIMES (v)"},
       {{kViews, {"CUSTOMERS_V", "ORDERS_V"}},
        {kProcedures, Without(kAllProcedures, {"P_TIMES"})}}},
      {{"-v", "v_times", "-p", "p_times"},
       {"V_TIMES (v)", "P_TIMES (p)"},
       {{kViews, {"CUSTOMERS_V", "ORDERS_V"}},
        {kProcedures, Without(kAllProcedures, {"P_TIMES"})}}},
  });
}

// A name stands for an object of the kind it was given for: one of another
// kind, or none, is reported on one line and nothing is dropped for it,
// with or without -ce, and the run goes on.
TEST(ObjectKinds, ANameOfNoObjectOfItsKindDropsNothing) {
  const std::vector<std::pair<std::string, Names>> all = {
      {kProcedures, kAllProcedures},
      {kViews, kAllViews},
      {kFunctions, {"SEQ_NO", "TOTAL_OF"}},
      {kPackages, {"PK_ORDERS"}},
      {kExceptions, {"CUSTOMERS"}},
      {kIndices, {"IX_SEQ", "ORDERS"}},
      {kChecks, {"CHK_SEQ"}}};
  CheckTreeCases("mdprune_kinds.sql", 1, {
      // CUSTOMERS is a table, an exception and the name of nothing else.
      {{"-ce", "-v", "customers"}, {"no view CUSTOMERS"}, all},
      {{"-t", "customers"}, {"no trigger CUSTOMERS"}, all},
      {{"-c", "customers"}, {"no constraint CUSTOMERS"}, all},
      {{"-k", "customers"}, {"no package CUSTOMERS"}, all},
      // ORDERS is a table and an index.
      {{"-ce", "-x", "orders"}, {"no exception ORDERS"}, all},
      {{"-i", "customers_v"}, {"no index CUSTOMERS_V"}, all},
      // A function is no procedure, a procedure no function, and a
      // package's procedure is the package's.
      {{"-p", "total_of", "list_orders"},
       {"no procedure TOTAL_OF", "no procedure LIST_ORDERS"},
       all},
      {{"-f", "read_customers", "order_count"},
       {"no function READ_CUSTOMERS", "no function ORDER_COUNT"},
       all},
      {{"-ce", "-v", "customers", "customers_v"},
       {"no view CUSTOMERS", "CUSTOMERS_V (v)", "   TYPED_PARAM (p)"},
       {{kViews, {"ORDERS_V", "V_TIMES"}},
        {kProcedures, Without(kAllProcedures, {"TYPED_PARAM"})},
        {kExceptions, {"CUSTOMERS"}}}},
  });
}

// Procedures and functions of a package are the package's: "*" of their
// kind leaves them to it.
TEST(ObjectKinds, StarOfProceduresAndFunctionsLeavesPackageMembers) {
  std::string db = ibtest::FixtureCopy("mdprune_kinds.sql");
  Outcome run = RunOn(db, {"-silent", "-p", "*", "-f", "*"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(Catalog(db, kProcedures), Names{});
  EXPECT_EQ(Catalog(db, kFunctions), Names{});
  EXPECT_EQ(Catalog(db, "select rdb$procedure_name from rdb$procedures where "
                        "rdb$package_name = 'PK_ORDERS'"),
            Names{"LIST_ORDERS"});

  run = RunOn(db, {"-k", "*", "-v", "*"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Lines({"dropping metadata: ", "* (k)", "   PK_ORDERS (k)",
                            "      PK_ORDERS (kb)", "* (v)", "   CUSTOMERS_V (v)",
                            "   ORDERS_V (v)"}));
  EXPECT_EQ(Catalog(db, kPackages), Names{});
  EXPECT_EQ(Catalog(db, "select count(*) from orders"), Names{"1"});
}

// The system packages of Firebird 4 (RDB$TIME_ZONE_UTIL) and 5 (also
// RDB$PROFILER, RDB$BLOB_UTIL) and their routines are the server's: "*"
// never reaches them, the tree never shows them, and they stay.
TEST(ObjectKinds, StarLeavesTheSystemPackages) {
  const int version = ibtest::EngineMajorVersion();
  if (version < 4) GTEST_SKIP() << "no system packages before Firebird 4";
  const char system_packages[] =
      "select rdb$package_name from rdb$packages where rdb$system_flag = 1 order by 1";
  const char system_routines[] =
      "select count(*) from (select rdb$procedure_name from rdb$procedures "
      "where rdb$package_name starting with 'RDB$' union all "
      "select rdb$function_name from rdb$functions "
      "where rdb$package_name starting with 'RDB$')";
  std::string db = ibtest::FixtureCopy("mdprune_kinds.sql");
  const Names packages = Catalog(db, system_packages);
  Names expected = {"RDB$TIME_ZONE_UTIL"};
  if (version >= 5) expected = {"RDB$BLOB_UTIL", "RDB$PROFILER", "RDB$TIME_ZONE_UTIL"};
  for (const std::string& name : expected) {
    EXPECT_NE(std::find(packages.begin(), packages.end(), name), packages.end()) << name;
  }
  const Names routines = Catalog(db, system_routines);
  ASSERT_NE(routines, Names{"0"});

  Outcome run = RunOn(db, {"-k", "*"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Lines({"dropping metadata: ", "* (k)", "   PK_ORDERS (k)",
                            "      PK_ORDERS (kb)", "      CALLS_PKG (p)"}));
  run = RunOn(db, {"-p", "*", "-f", "*", "-k", "*"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out.find("RDB$"), std::string::npos) << run.out;
  EXPECT_EQ(Catalog(db, kProcedures), Names{});
  EXPECT_EQ(Catalog(db, kFunctions), Names{});
  EXPECT_EQ(Catalog(db, kPackages), Names{});
  EXPECT_EQ(Catalog(db, system_packages), packages);
  EXPECT_EQ(Catalog(db, system_routines), routines);
}

// Firebird 3's rdb$dependent_type codes, 0 to 19 (and one past them): only
// those of kinds mdprune drops become a kind; every other one is a kind of
// its own outside the table, "(ERROR)", with its code for the catalog
// queries. 4 is a domain's CHECK, not a table constraint (kind 4), and 11
// a character set, not a function (kind 11).
TEST(ObjectKinds, EveryCatalogCodeOfFirebird3) {
  struct Code {
    int code;
    const char* meaning;
    ObjectKind kind;  // 0: none of the table
  };
  const Code codes[] = {
      {0, "table", 0},           {1, "view", kView},
      {2, "trigger", kTrigger},  {3, "computed column", 0},
      {4, "domain's CHECK", 0},  {5, "procedure", kProcedure},
      {6, "expression index", kIndex}, {7, "exception", kException},
      {8, "user", 0},            {9, "domain", 0},
      {10, "index", kIndex},     {11, "character set", 0},
      {12, "user group", 0},     {13, "role", 0},
      {14, "generator", 0},      {15, "function", kFunction},
      {16, "BLOB filter", 0},    {17, "collation", 0},
      {18, "package", kPackage}, {19, "package body", kPackageBody},
      {20, "none", 0},
  };
  for (const Code& c : codes) {
    SCOPED_TRACE(std::to_string(c.code) + " " + c.meaning);
    const ObjectKind kind = KindOfDependent(c.code);
    if (c.kind != 0) {
      EXPECT_EQ(kind, c.kind);
      EXPECT_TRUE(IsKnownKind(kind));
      continue;
    }
    EXPECT_FALSE(IsKnownKind(kind));
    EXPECT_EQ(KindTag(kind), "(ERROR)");
    EXPECT_EQ(CatalogTypes(kind), std::to_string(c.code));
    for (const Code& other : codes) {
      if (other.code != c.code) {
        EXPECT_NE(kind, KindOfDependent(other.code)) << other.code;
      }
    }
  }
}

TEST(NameRules, NamesAsLongAsTheCatalogAllows) {
  const NameRules firebird3(3, 31);
  const NameRules longer(3, 63);
  const std::string name40(40, 'N');
  EXPECT_EQ(firebird3.Unwritable(name40), "the name is longer than 31 characters");
  EXPECT_EQ(longer.Unwritable(name40), "");
  // Characters, not bytes: 31 two-byte letters fit.
  std::string wide;
  for (int i = 0; i < 31; ++i) wide += "\xc3\x84";
  EXPECT_EQ(firebird3.Unwritable(wide), "");
  EXPECT_EQ(firebird3.Unwritable(wide + "A"), "the name is longer than 31 characters");
  EXPECT_EQ(NameRules(1, 31).Unwritable("A B"), "the name is not a plain identifier");
  EXPECT_EQ(firebird3.Unwritable("A B"), "");
  // Not UTF-8: on dialect 1 not a plain identifier first.
  EXPECT_EQ(firebird3.Unwritable("A\xff"), "the name is not valid UTF-8");
  EXPECT_EQ(NameRules(1, 31).Unwritable("A\xff"), "the name is not a plain identifier");
}

TEST(NameRules, CommandLineAndCatalogNames) {
  const NameRules one(1, 31);
  const NameRules three(3, 31);
  struct Typed {
    std::string typed;
    const NameRules& rules;
    std::string name;
    bool all;
  };
  const Typed typed[] = {
      {" my_view\t", one, "MY_VIEW", false},  {"\"my view\"", one, "\"MY VIEW\"", false},
      {"*", one, "*", true},                   {" * ", three, "*", true},
      {"\"*\"", three, "*", false},            {"\"my view\"", three, "my view", false},
      {"\"a\"\"b\"", three, "a\"b", false},    {"\"ab \"", three, "ab", false},
      {"\"a\"b\"", three, "\"A\"B\"", false},  {"my_view", three, "MY_VIEW", false},
  };
  for (const Typed& t : typed) {
    RequestedName requested = t.rules.FromCommandLine(t.typed);
    EXPECT_EQ(requested.name, t.name) << t.typed;
    EXPECT_EQ(requested.all, t.all) << t.typed;
  }
  EXPECT_EQ(three.FromCatalog("lower v  "), "lower v");
  EXPECT_EQ(three.FromCatalog(" x"), " x");
  EXPECT_EQ(one.FromCatalog("LOWER_V  "), "LOWER_V");
  EXPECT_EQ(three.Write("a\"b c"), "\"a\"\"b c\"");
  EXPECT_EQ(one.Write("ABC"), "ABC");
}

}  // namespace
}  // namespace mdprune
