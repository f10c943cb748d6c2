#include "default_password.h"

#include <gtest/gtest.h>

#include "password_file_checks.h"

namespace selstat {
namespace {

TEST(ReadDefaultPassword, IsTheFirstLineWithoutItsLineEnd) {
  ibtest::CheckFirstLineIsThePassword(ReadDefaultPassword);
}

TEST(ReadDefaultPassword, ReadsNoMoreThanTheLongestPassword) {
  ibtest::CheckReadingStopsAfterTheLongestPassword(ReadDefaultPassword, ReadPasswordLine);
}

TEST(ReadDefaultPassword, OwnerAndGroupMayHaveAccessOtherUsersNone) {
  ibtest::CheckOwnerAndGroupMayReadOthersNot(ReadDefaultPassword);
}

TEST(ReadDefaultPassword, NoFileMeansNoDefaultPassword) {
  ibtest::CheckNoFileMeansNoPassword(ReadDefaultPassword);
}

TEST(ReadDefaultPassword, OnlyARegularFileIsRead) {
  ibtest::CheckOnlyARegularFileIsRead(ReadDefaultPassword);
}

TEST(ReadDefaultPassword, AFifoIsRefusedWithoutWaitingForAWriter) {
  ibtest::CheckAFifoIsRefusedWithoutWaiting(ReadDefaultPassword);
}

}  // namespace
}  // namespace selstat
