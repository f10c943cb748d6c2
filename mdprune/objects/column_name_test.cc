// "TABLE.COLUMN" names: each part read by the dialect's rules, and split
// at the first ".".

#include "objects/column_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mdprune {
namespace {

// TABLE.COLUMN of the command line: each part by the dialect's rules, the
// first "." outside quotes parting them, a "." inside quotes part of the
// name; text that names no column stays one name with no table (which no
// column then matches).
TEST(ColumnFromCommandLine, EachPartByTheDialectsRules) {
  struct Case {
    int dialect;
    std::string typed;
    std::string table;
    std::string name;
  };
  const std::vector<Case> cases = {
      {1, "t.col", "T", "COL"},
      {1, " t . col ", "T", "COL"},
      {1, "\"t\".\"c\"", "\"T\"", "\"C\""},
      {1, "\"a\".c", "\"A\"", "C"},
      {1, "\"a.b\".c", "", "\"A.B\".C"},
      {1, "t.c.d", "", "T.C.D"},
      {3, "t.col", "T", "COL"},
      {3, "\"My Table\".\"Col\"", "My Table", "Col"},
      {3, "\"a.b\".c", "a.b", "C"},
      {3, "\"A.B\".\"C\"", "A.B", "C"},
      {3, "\"A\".\"B.C\"", "A", "B.C"},
      {3, "\"Sales.Orders\".\"QTY\"", "Sales.Orders", "QTY"},
      {3, "\"a\"\"b.c\".d", "a\"b.c", "D"},
      {3, "t.c.d", "", "T.C.D"},
      {3, "\"a.b\".c.d", "", "\"A.B\".C.D"},
      {3, "\"My Table\".col", "My Table", "COL"},
      {3, "nodot", "", "NODOT"},
      {3, "\"a.b\"", "", "a.b"},
      {3, "t.", "", "T."},
      {3, ".c", "", ".C"},
      {3, "*.*", "", "*.*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dialect) + " " + c.typed);
    const NameRules names(c.dialect, 63);
    const RequestedName requested = ColumnFromCommandLine(names, c.typed);
    EXPECT_EQ(requested.table, c.table);
    EXPECT_EQ(requested.name, c.name);
    EXPECT_FALSE(requested.all);
  }
}

// A column is shown as TABLE.COLUMN; a part that holds a "." or a double
// quote is quoted, so that no two columns are shown alike.
TEST(ObjectName, ShownWithItsPartsToldApart) {
  struct Case {
    ObjectName name;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {{"T", "C"}, "T.C"},
      {{"My Table", "Col"}, "My Table.Col"},
      {{"A.B", "C"}, "\"A.B\".C"},
      {{"A", "B.C"}, "A.\"B.C\""},
      {{"a\"b", "c"}, "\"a\"\"b\".c"},
      {{"", "NODOT"}, "NODOT"},
      {ObjectName("V.1"), "V.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.name.Shown(), c.shown);
  EXPECT_NE(ObjectName("A.B", "C"), ObjectName("A", "B.C"));
}

TEST(UnwritableColumn, EitherPart) {
  const NameRules dialect1(1, 63);
  EXPECT_EQ(UnwritableColumn(dialect1, {"T", "C"}), "");
  EXPECT_EQ(UnwritableColumn(dialect1, {"A.B", "C"}), "the name is not a plain identifier");
  EXPECT_EQ(UnwritableColumn(dialect1, {"A", "B.C"}), "the name is not a plain identifier");
  const NameRules dialect3(3, 63);
  EXPECT_EQ(UnwritableColumn(dialect3, {"A.B", "C"}), "");
  EXPECT_EQ(UnwritableColumn(dialect3, {"T", std::string(64, 'C')}),
            "the name is longer than 63 characters");
}

}  // namespace
}  // namespace mdprune
