// Columns: a table's computed column that uses what a run drops is dropped
// after what uses it and put back by the -recreate script at its place,
// with its type, comment and privileges; -column TABLE.COLUMN drops what
// uses a column and keeps the column, so that the DBA can drop or change
// it and then run the script.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fixture_database.h"
#include "metadata_extract.h"
#include "row_snapshot.h"
#include "run_program.h"
#include "recreate/script_checks.h"
#include "run/test_run.h"

namespace mdprune {
namespace {

using Statements = std::vector<std::string>;
using Names = std::vector<std::string>;

const char kColumnsOfT[] =
    "select rdb$field_name from rdb$relation_fields where rdb$relation_name = 'T' "
    "order by rdb$field_position";

struct ColumnCase {
  int dialect;
  std::vector<std::string> args;  // besides -database and -recreate
  std::string tree;               // the run's output
};

// The round trip: the extract after the script equals the one before the
// run, the rows and the order of the columns are unchanged, with and
// without -ce, and a dry run writes the real run's script.
TEST(Columns, TheScriptPutsBackComputedColumnsAndWhatUsesAColumn) {
  const std::string via_view = Lines({"dropping metadata: ", "V_BASE (v)",
                                      "   T.N_BASE (cc)", "      V_ALL (v)", "F_TWICE (f)",
                                      "   T.TWICE (cc)", "      T.TWICE_AGAIN (cc)",
                                      "         V_TWICE (v)"});
  const std::string via_columns =
      Lines({"dropping metadata: ", "T.B (col)", "   P_B (p)", "   T.TWICE (cc)",
             "      T.TWICE_AGAIN (cc)", "         V_ALL (v)", "         V_TWICE (v)",
             "   T_BI (t)", "   T_B_DESC (i)", "T.A (col)", "   T_A (i)",
             "   T_A_POSITIVE (c)", "   V_BASE (v)", "      T.N_BASE (cc)", "T.ID (col)",
             "   INTEG_2 (c)", "   PK_T (c)"});
  const std::vector<ColumnCase> cases = {
      {1, {"-v", "v_base", "-f", "f_twice"}, via_view},
      {3, {"-ce", "-v", "v_base", "-f", "f_twice"}, via_view},
      {3, {"-column", "t.b", "t.a", "t.id"}, via_columns},
      {1, {"-ce", "-column", "t.b", "t.a", "t.id"}, via_columns},
  };
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.dialect) + " " + ::testing::PrintToString(c.args));
    const std::string db = ibtest::FixtureCopy("recreate_columns.sql", c.dialect);
    const std::string dry_db = ibtest::FixtureCopy("recreate_columns.sql", c.dialect);
    const Statements before = ibtest::ExtractMetadata(db);
    const std::map<std::string, std::string> rows = ibtest::RowSnapshot(db);
    const std::vector<std::string> columns = Catalog(db, kColumnsOfT);

    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"-recreate", dry_db + ".sql", "-dryrun"});
    Outcome dry = RunOn(dry_db, args);
    EXPECT_EQ(dry.exit_code, 0) << dry.out;
    args = c.args;
    args.insert(args.begin(), {"-recreate", db + ".sql"});
    Outcome run = RunOn(db, args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, c.tree);
    EXPECT_NE(Catalog(db, kColumnsOfT), columns) << "no computed column was dropped";
    EXPECT_EQ(WithoutRunLines(ReadFile(dry_db + ".sql")), WithoutRunLines(ReadFile(db + ".sql")));

    Replay(db + ".sql", db);
    EXPECT_TRUE(ibtest::SameMetadata(before, ibtest::ExtractMetadata(db)));
    EXPECT_EQ(ibtest::RowSnapshot(db), rows);
    EXPECT_EQ(Catalog(db, kColumnsOfT), columns);
  }
}

// What the catalog holds of the computed columns besides their expression:
// the comment, the privileges on the column, the character set, and the
// given type of a column whose expression gives another.
TEST(Columns, AComputedColumnComesBackWithItsCommentPrivilegesAndType) {
  const char kDetails[] =
      "select trim(rf.rdb$field_name) || ' ' || coalesce(rf.rdb$description, '-') || ' ' || "
      "f.rdb$field_type || ' ' || coalesce(f.rdb$character_length, 0) || ' ' || "
      "coalesce(f.rdb$character_set_id, 0) from rdb$relation_fields rf "
      "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
      "where rf.rdb$relation_name = 'T' and f.rdb$computed_blr is not null "
      "union all select trim(p.rdb$user) || ' ' || p.rdb$privilege || ' ' || "
      "trim(p.rdb$field_name) || ' ' || p.rdb$grant_option from rdb$user_privileges p "
      "where p.rdb$relation_name = 'T' and p.rdb$field_name is not null";
  const std::string db = ibtest::FixtureCopy("recreate_columns.sql", 3);
  const std::vector<std::string> details = Catalog(db, kDetails);
  ASSERT_EQ(details.size(), 6u);
  Outcome run = RunOn(db, {"-silent", "-v", "v_base", "-f", "f_twice", "-recreate",
                           db + ".sql"});
  EXPECT_EQ(run.exit_code, 0) << run.out;
  EXPECT_EQ(Catalog(db, kDetails), std::vector<std::string>{});
  Replay(db + ".sql", db);
  std::vector<std::string> after = Catalog(db, kDetails);
  std::vector<std::string> expected = details;
  std::sort(after.begin(), after.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(after, expected);
}

// The DBA's way: the server refuses to drop a column that others use; after
// -column the drop passes, and once the column is there again with another
// type the script puts back everything that used it.
TEST(Columns, AColumnThatOthersUseCanBeChangedAndTheScriptPutsThemBack) {
  for (int dialect : {1, 3}) {
    SCOPED_TRACE(dialect);
    const std::string db = ibtest::FixtureCopy("recreate_columns.sql", dialect);
    const std::string change =
        "alter table t drop b;\n"
        "alter table t add b varchar(20) character set iso8859_1 collate fr_fr;\n"
        "alter table t alter b position 3;\ncommit;\n";
    EXPECT_THROW(ibtest::Isql(db, change), std::runtime_error);
    Statements before = ibtest::ExtractMetadata(db);
    for (std::string& statement : before) {
      const std::size_t at = statement.find("B VARCHAR(10)");
      if (statement.find("CREATE TABLE T ") == 0 && at != std::string::npos) {
        statement.replace(at, 13, "B VARCHAR(20)");
      }
    }
    const std::string script = db + ".sql";
    Outcome run = RunOn(db, {"-silent", "-column", "t.b", "-recreate", script});
    EXPECT_EQ(run.exit_code, 0) << run.out;
    ibtest::Isql(db, change);
    Replay(script, db);
    EXPECT_TRUE(ibtest::SameMetadata(before, ibtest::ExtractMetadata(db)));
  }
}

// A view's column that selects another column shares its computed field:
// the field stands for the column made of it, the table's computed column
// or the view's expression column, never for the view that only selects
// it, even where that view's row comes first in the catalog. Otherwise the
// column is left calling what the run drops.
TEST(Columns, ASharedComputedFieldStandsForTheColumnMadeOfIt) {
  const char kFixture[] = "recreate_shared_fields.sql";
  // The fixture's premise: the selecting views' rows come first.
  const char kSharing[] =
      "select rf.rdb$relation_name from rdb$relation_fields rf "
      "where rf.rdb$field_source = (select s.rdb$field_source from rdb$relation_fields s "
      "where s.rdb$relation_name = '%s' and s.rdb$field_name = '%s')";
  for (const auto& column : {std::make_pair("T", "C"), std::make_pair("V2", "X")}) {
    std::string query = kSharing;
    query.replace(query.find("%s"), 2, column.first);
    query.replace(query.find("%s"), 2, column.second);
    ASSERT_EQ(Catalog(ibtest::FixtureCopy(kFixture), query),
              (Names{std::string(column.first) == "T" ? "V" : "V3", column.first}));
  }
  struct SharedCase {
    int dialect;
    std::vector<std::string> args;  // besides -database and -recreate
    std::string tree;
    Names functions;  // left afterwards
  };
  const std::string via_function = Lines({"dropping metadata: ", "F (f)",
                                           "   T.C (cc)", "      V (v)", "   V2 (v)",
                                           "      V3 (v)"});
  const std::string via_column = Lines({"dropping metadata: ", "T.ID (col)",
                                         "   T.C (cc)", "      V (v)", "   V2 (v)",
                                         "      V3 (v)"});
  const std::vector<SharedCase> cases = {
      {1, {"-f", "f"}, via_function, {}},
      {3, {"-ce", "-f", "f"}, via_function, {}},
      {3, {"-column", "t.id"}, via_column, {"F"}},
      {1, {"-ce", "-column", "t.id"}, via_column, {"F"}},
  };
  for (const SharedCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.dialect) + " " + ::testing::PrintToString(c.args));
    const std::string db = ibtest::FixtureCopy(kFixture, c.dialect);
    const std::string dry_db = ibtest::FixtureCopy(kFixture, c.dialect);
    const Statements before = ibtest::ExtractMetadata(db);
    const std::map<std::string, std::string> rows = ibtest::RowSnapshot(db);
    const Names columns = Catalog(db, kColumnsOfT);

    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"-recreate", dry_db + ".sql", "-dryrun"});
    Outcome dry = RunOn(dry_db, args);
    EXPECT_EQ(dry.exit_code, 0) << dry.out;
    EXPECT_EQ(dry.out.substr(0, c.tree.size()), c.tree);
    args = c.args;
    args.insert(args.begin(), {"-recreate", db + ".sql"});
    Outcome run = RunOn(db, args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, c.tree);
    EXPECT_EQ(Catalog(db, kViews), Names{});
    EXPECT_EQ(Catalog(db, kFunctions), c.functions);
    EXPECT_EQ(Catalog(db, kColumnsOfT), Names{"ID"});
    EXPECT_EQ(WithoutRunLines(ReadFile(dry_db + ".sql")), WithoutRunLines(ReadFile(db + ".sql")));

    Replay(db + ".sql", db);
    EXPECT_TRUE(ibtest::SameMetadata(before, ibtest::ExtractMetadata(db)));
    EXPECT_EQ(ibtest::RowSnapshot(db), rows);
    EXPECT_EQ(Catalog(db, kColumnsOfT), columns);
  }
}

// A table or column whose name holds a "." is still one name: a column is
// its table and its own name, never a text parted at a ".". A computed
// column dropped for what it calls goes from its own table, and another
// table's data column whose name reads alike ("A"."B.C" beside "A.B"."C")
// stays with its values; -column finds what uses the column of the table
// it names, and only that.
TEST(Columns, ANameThatHoldsADotNamesItsOwnTableAndColumn) {
  const char kFixture[] = "recreate_dotted_names.sql";
  const char kColumns[] =
      "select trim(rf.rdb$relation_name) || '|' || trim(rf.rdb$field_name) "
      "from rdb$relation_fields rf join rdb$relations r "
      "on r.rdb$relation_name = rf.rdb$relation_name "
      "where r.rdb$view_blr is null and coalesce(r.rdb$system_flag, 0) = 0 order by 1";
  const Names all_views = {"V_C", "V_QTY", "V_SALES"};
  struct DottedCase {
    std::vector<std::string> args;  // besides -database and -recreate
    std::string tree;
    Names views_gone;
    Names columns_gone;
    Names functions;  // left afterwards
  };
  const std::string via_function =
      Lines({"dropping metadata: ", "F (f)", "   \"A.B\".C (cc)", "      V_C (v)"});
  const std::vector<DottedCase> cases = {
      {{"-f", "f"}, via_function, {"V_C"}, {"A.B|C"}, {}},
      {{"-ce", "-f", "f"}, via_function, {"V_C"}, {"A.B|C"}, {}},
      {{"-column", "\"Sales.Orders\".\"QTY\""},
       Lines({"dropping metadata: ", "\"Sales.Orders\".QTY (col)", "   V_QTY (v)"}),
       {"V_QTY"}, {}, {"F"}},
      {{"-ce", "-column", "\"Sales\".\"Orders.QTY\""},
       Lines({"dropping metadata: ", "Sales.\"Orders.QTY\" (col)", "   V_SALES (v)"}),
       {"V_SALES"}, {}, {"F"}},
      {{"-column", "\"A.B\".id", "\"A\".\"B.C\""},
       Lines({"dropping metadata: ", "\"A.B\".ID (col)", "   \"A.B\".C (cc)",
              "      V_C (v)", "A.\"B.C\" (col)"}),
       {"V_C"}, {"A.B|C"}, {"F"}},
  };
  for (const DottedCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::string db = ibtest::FixtureCopy(kFixture, 3);
    const std::string dry_db = ibtest::FixtureCopy(kFixture, 3);
    const Statements before = ibtest::ExtractMetadata(db);
    const std::map<std::string, std::string> rows = ibtest::RowSnapshot(db);
    const Names columns = Catalog(db, kColumns);

    std::vector<std::string> args = c.args;
    args.insert(args.begin(), {"-recreate", dry_db + ".sql", "-dryrun"});
    Outcome dry = RunOn(dry_db, args);
    EXPECT_EQ(dry.exit_code, 0) << dry.out;
    EXPECT_EQ(dry.out.substr(0, c.tree.size()), c.tree);
    args = c.args;
    args.insert(args.begin(), {"-recreate", db + ".sql"});
    Outcome run = RunOn(db, args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out, c.tree);
    EXPECT_EQ(Catalog(db, kViews), Without(all_views, c.views_gone));
    EXPECT_EQ(Catalog(db, kColumns), Without(columns, c.columns_gone));
    EXPECT_EQ(Catalog(db, kFunctions), c.functions);
    EXPECT_EQ(ibtest::RowSnapshot(db), rows);
    EXPECT_EQ(WithoutRunLines(ReadFile(dry_db + ".sql")), WithoutRunLines(ReadFile(db + ".sql")));

    Replay(db + ".sql", db);
    EXPECT_TRUE(ibtest::SameMetadata(before, ibtest::ExtractMetadata(db)));
    EXPECT_EQ(ibtest::RowSnapshot(db), rows);
    EXPECT_EQ(Catalog(db, kColumns), columns);
  }
}

// Names of -column follow the dialect's rules: on dialect 3 a quoted part is
// taken exactly and an unquoted one upper-cased; a column that is not
// there, or text that names no column, gets one line and nothing is
// dropped for it.
TEST(Columns, NamesAndColumnsThatAreNotThere) {
  const std::string sql =
      "create table \"My Table\" (\"Col\" integer, other integer);\n"
      "create view \"V\" as select \"Col\", other from \"My Table\";\n"
      "create view w as select other from \"My Table\";\n";
  const std::string db = ibtest::DatabaseFromSql(sql, 3);
  Outcome run = RunOn(db, {"-column", "\"My Table\".\"col\"", "\"My Table\".\"Col\"",
                           "\"My Table\".other", "nodot", "w.other"});
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, Lines({"dropping metadata: ", "no column My Table.col",
                            "My Table.Col (col)", "   V (v)", "My Table.OTHER (col)",
                            "   W (v)", "no column NODOT", "no column W.OTHER"}));
  EXPECT_EQ(Catalog(db, kViews), Names{});
  EXPECT_EQ(Catalog(db, "select rdb$field_name from rdb$relation_fields "
                        "where rdb$relation_name = 'My Table' order by rdb$field_position"),
            (Names{"Col", "OTHER"}));
}

}  // namespace
}  // namespace mdprune
