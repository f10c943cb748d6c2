// Built against a client library file name that does not exist.

#include <gtest/gtest.h>

#include <memory>

#include "EIBError.h"
#include "TIBDatabase.h"
#include "TIBSQL.h"
#include "TIBTransaction.h"

namespace ibx {
namespace {

const char kMissing[] =
    "InterBase library gds32.dll not found in the path. Please install "
    "InterBase to use this functionality";

TEST(MissingClientLibrary, EveryComponentFailsAtCreationWithTheLayersMessage) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      TIBSQL sql;
      FAIL() << "created a statement without a client library";
    } catch (const EIBError& e) {
      EXPECT_STREQ(e.what(), kMissing);
    }
  }
  EXPECT_THROW(TIBDatabase(), EIBError);
  EXPECT_THROW(TIBTransaction(), EIBError);
}

TEST(MissingClientLibrary, TheClientVersionIsUnknown) {
  EXPECT_EQ(TIBDatabase::ClientVersion(), "");
}

}  // namespace
}  // namespace ibx
