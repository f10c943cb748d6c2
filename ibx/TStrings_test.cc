#include "TStrings.h"

#include <gtest/gtest.h>

namespace ibx {
namespace {

TEST(TStrings, ValuesAreSetReplacedAndRemovedByName) {
  TStrings params;
  params.SetValue("user_name", "sysdba");
  params.SetValue("password", "secret");
  params.SetValue("USER_NAME", "alice");
  EXPECT_EQ(params.Count(), 2u);
  EXPECT_EQ(params.Values("user_name"), "alice");
  EXPECT_EQ(params.Values("Password"), "secret");

  // An empty value leaves no entry behind at all.
  params.SetValue("password", "");
  EXPECT_EQ(params.Count(), 1u);
  EXPECT_EQ(params.Values("password"), "");
  params.SetValue("lc_ctype", "");
  EXPECT_EQ(params.Count(), 1u);
}

TEST(TStrings, NameMustMatchWholeBeforeTheEqualsSign) {
  TStrings params;
  params.Add("user_name_x=1");
  params.Add("password=a=b");
  EXPECT_EQ(params.Values("user_name"), "");
  EXPECT_EQ(params.Values("password"), "a=b");
}

TEST(TStrings, TextEndsEveryLineWithALineBreak) {
  TStrings sql;
  EXPECT_EQ(sql.Text(), "");
  sql.Add("select 1");
  sql.Add("from rdb$database");
  EXPECT_EQ(sql.Text(), "select 1\nfrom rdb$database\n");
}

}  // namespace
}  // namespace ibx
