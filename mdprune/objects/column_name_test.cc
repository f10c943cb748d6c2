// "TABLE.COLUMN" names: each part read by the dialect's rules, and split
// at the first ".".

#include "objects/column_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mdprune {
namespace {

// TABLE.COLUMN of the command line: each part by the dialect's rules, the
// first "." outside quotes parting them; text that names no column stays one
// name (which no column then matches).
TEST(ColumnFromCommandLine, EachPartByTheDialectsRules) {
  struct Case {
    int dialect;
    std::string typed;
    std::string name;
  };
  const std::vector<Case> cases = {
      {1, "t.col", "T.COL"},
      {1, " t . col ", "T.COL"},
      {1, "\"t\".\"c\"", "\"T\".\"C\""},
      {3, "t.col", "T.COL"},
      {3, "\"My Table\".\"Col\"", "My Table.Col"},
      {3, "\"a.b\".c", "a.b.C"},
      {3, "\"My Table\".col", "My Table.COL"},
      {3, "nodot", "NODOT"},
      {3, "t.", "T."},
      {3, ".c", ".C"},
      {3, "*.*", "*.*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dialect) + " " + c.typed);
    const NameRules names(c.dialect, 63);
    const RequestedName requested = ColumnFromCommandLine(names, c.typed);
    EXPECT_EQ(requested.name, c.name);
    EXPECT_FALSE(requested.all);
  }
}

TEST(SplitColumnName, AtTheFirstDot) {
  std::string table;
  std::string column;
  SplitColumnName("T.C.D", table, column);
  EXPECT_EQ(table + "|" + column, "T|C.D");
  SplitColumnName(ColumnName("My Table", "Col"), table, column);
  EXPECT_EQ(table + "|" + column, "My Table|Col");
  SplitColumnName("NODOT", table, column);
  EXPECT_EQ(table + "|" + column, "NODOT|");
}

}  // namespace
}  // namespace mdprune
