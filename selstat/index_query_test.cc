#include "index_query.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace selstat {
namespace {

const char kSelect[] = "select RDB$INDEX_NAME from RDB$INDICES";
const char kActive[] = "where (RDB$INDEX_INACTIVE is null or RDB$INDEX_INACTIVE<>1)";
const char kNotUnique[] = "and (RDB$UNIQUE_FLAG is null or RDB$UNIQUE_FLAG<>1)";
const char kNotSystem[] = "and (RDB$SYSTEM_FLAG is null or RDB$SYSTEM_FLAG<>1)";

TEST(BuildIndexQuery, OneLinePerConditionInFixedOrder) {
  struct Case {
    bool unique;
    bool system;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {false, false, {kSelect, kActive, kNotUnique, kNotSystem}},
      {true, false, {kSelect, kActive, kNotSystem}},
      {false, true, {kSelect, kActive, kNotUnique}},
      {true, true, {kSelect, kActive}},
  };
  for (const Case& c : cases) {
    Settings settings;
    settings.IncludeUnique = c.unique;
    settings.IncludeSystem = c.system;
    ibx::TStrings sql;
    sql.Add("left over from an earlier statement");
    BuildIndexQuery(settings, sql);
    EXPECT_EQ(sql.Lines(), c.lines) << "-u " << c.unique << " -s " << c.system;
  }
}

TEST(StatisticsStatement, NamesTheIndexExactlyAsGiven) {
  EXPECT_EQ(StatisticsStatement("IDX_A"), "set statistics index IDX_A");
  // Catalog names arrive padded; the padding goes into the statement too.
  EXPECT_EQ(StatisticsStatement("IDX_A   "), "set statistics index IDX_A   ");
  EXPECT_EQ(StatisticsStatement("idx b"), "set statistics index idx b");
}

}  // namespace
}  // namespace selstat
