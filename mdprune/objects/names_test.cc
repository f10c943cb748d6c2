// Names and the texts made of them: normalised names, plain identifiers,
// UTF-8, the tree's indent, kind tags, the keys of handled objects.

#include "objects/names.h"

#include <gtest/gtest.h>

#include "engine/drop_engine.h"
#include "engine/dropped_objects.h"
#include "objects/object_kind.h"

namespace mdprune {
namespace {

TEST(NormaliseName, TrimsCodesUpToBlankAndUpperCases) {
  EXPECT_EQ(NormaliseName("  orders_v \t\r\n"), "ORDERS_V");
  EXPECT_EQ(NormaliseName(std::string("\x01x y\x1f", 5)), "X Y");
  EXPECT_EQ(NormaliseName("Get$Orders"), "GET$ORDERS");
  EXPECT_EQ(NormaliseName(" \t "), "");
  // Trimming is by code only: a byte above 127 is part of the name.
  EXPECT_EQ(NormaliseName("\xa0" "a"), "\xa0" "A");
}

TEST(IsPlainIdentifier, OnlyAsciiLettersDigitsDollarAndUnderscore) {
  for (const char* name : {"A", "ORDERS_V", "RDB$PRIMARY1", "x9_$"}) {
    EXPECT_TRUE(IsPlainIdentifier(name)) << name;
  }
  for (const char* name : {"", "9A", "_A", "$A", "A B", "A\"B", "A'B", "A;B", "A,B",
                           "T DROP X", "\xc3\x84" "X", "A-B"}) {
    EXPECT_FALSE(IsPlainIdentifier(name)) << name;
  }
}

TEST(IsWellFormedUtf8, TheBoundariesOfEachSequenceLength) {
  for (const char* text : {"", "ORDERS", "\x7f", "\xc2\x80", "\xdf\xbf", "\xe0\xa0\x80",
                           "\xed\x9f\xbf", "\xee\x80\x80", "\xef\xbf\xbf",
                           "\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf", "a\xc3\xa9" "b"}) {
    EXPECT_TRUE(IsWellFormedUtf8(text)) << ::testing::PrintToString(text);
  }
  for (const char* text : {"\x80", "\xbf", "\xc0\x80", "\xc1\xbf", "\xc3", "a\xc3" "b",
                           "\xe0\x9f\xbf", "\xe1\x80", "\xed\xa0\x80", "\xed\xbf\xbf",
                           "\xf0\x8f\xbf\xbf", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80",
                           "\xf8\x88\x80\x80\x80", "\xff", "\xc3\xa9\xa9"}) {
    EXPECT_FALSE(IsWellFormedUtf8(text)) << ::testing::PrintToString(text);
  }
}

TEST(TreeIndent, ThreeBlanksPerLevelBelowTheFirst) {
  EXPECT_EQ(TreeIndent(0), "");
  EXPECT_EQ(TreeIndent(1), "");
  EXPECT_EQ(TreeIndent(2), "   ");
  EXPECT_EQ(TreeIndent(3), "      ");
}

TEST(KindTag, TableKindsAndErrorForTheRest) {
  const std::pair<ObjectKind, const char*> tags[] = {
      {1, "(v)"}, {2, "(t)"}, {4, "(c)"},      {5, "(p)"},     {7, "(x)"},
      {10, "(i)"}, {11, "(f)"}, {0, "(ERROR)"}, {3, "(ERROR)"}, {6, "(ERROR)"}};
  for (const auto& tag : tags) EXPECT_EQ(KindTag(tag.first), tag.second) << tag.first;
}

TEST(DroppedObjects, KeysAreNameAndKindComparedWithoutCase) {
  DroppedObjects dropped;
  EXPECT_EQ(DroppedObjects::Key("ORDERS_V", 1), "ORDERS_V=1");
  dropped.Add("ORDERS_V=1");
  EXPECT_TRUE(dropped.Contains("orders_v=1"));
  EXPECT_FALSE(dropped.Contains("ORDERS_V=5"));
  dropped.Add("Orders_V=1");
  EXPECT_EQ(dropped.Keys().size(), 1u);
}

// A column's key holds its two parts apart: "A.B"."C" and "A"."B.C" are two
// columns.
TEST(DroppedObjects, AColumnsKeyHoldsItsTableAndColumnApart) {
  EXPECT_EQ(DroppedObjects::Key(ObjectName("T", "C"), 20), "\"T\".\"C\"=20");
  EXPECT_NE(DroppedObjects::Key(ObjectName("A.B", "C"), 20),
            DroppedObjects::Key(ObjectName("A", "B.C"), 20));
  EXPECT_NE(DroppedObjects::Key(ObjectName("A", "B"), 21), DroppedObjects::Key("A.B", 21));
}

}  // namespace
}  // namespace mdprune
