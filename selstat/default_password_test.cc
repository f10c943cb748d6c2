#include "default_password.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <string>

#include "fixture_database.h"

namespace selstat {
namespace {

std::string WriteFile(const std::string& name, const std::string& content,
                      mode_t mode) {
  std::string path = ibtest::TempPath(name);
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
  }
  if (::chmod(path.c_str(), mode) != 0) throw std::runtime_error("chmod " + path);
  return path;
}

std::string ErrorOf(const std::string& path) {
  try {
    std::string password = ReadDefaultPassword(path);
    return "read \"" + password + "\"";
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

TEST(ReadDefaultPassword, IsTheFirstLineWithoutItsLineEnd) {
  struct Case {
    const char* content;
    const char* password;
  };
  const Case cases[] = {
      {"masterkey\n", "masterkey"},
      {"masterkey\r\n", "masterkey"},
      {"masterkey", "masterkey"},
      {"first line\nsecond line\n", "first line"},
      {" blanks kept \n", " blanks kept "},
      {"-dash\n", "-dash"},
      {"\nafter an empty line\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string path = WriteFile("password", c.content, 0600);
    EXPECT_EQ(ReadDefaultPassword(path), c.password) << "content: " << c.content;
  }
}

TEST(ReadDefaultPassword, OwnerAndGroupMayHaveAccess) {
  for (mode_t mode : {0400, 0600, 0440, 0660}) {
    std::string path = WriteFile("password", "masterkey\n", mode);
    EXPECT_EQ(ErrorOf(path), "read \"masterkey\"") << std::oct << mode;
  }
}

TEST(ReadDefaultPassword, AnyAccessForOtherUsersIsAnError) {
  for (mode_t mode : {0604, 0602, 0601, 0666}) {
    std::string path = WriteFile("password", "masterkey\n", mode);
    EXPECT_EQ(ErrorOf(path), "default password file " + path +
                                 " is open to other users; restrict it with "
                                 "chmod o-rwx")
        << std::oct << mode;
  }
}

TEST(ReadDefaultPassword, NoFileMeansNoDefaultPassword) {
  EXPECT_EQ(ErrorOf(ibtest::TempPath("no-such-password")), "read \"\"");
  EXPECT_EQ(ErrorOf(ibtest::TempPath("no-such-folder") + "/password"), "read \"\"");
  EXPECT_EQ(ErrorOf(""), "read \"\"");
}

TEST(ReadDefaultPassword, OtherReadFailuresNameTheFileAndTheCause) {
  std::string folder = ibtest::TempPath("password-folder");
  ASSERT_TRUE(::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST);
  EXPECT_EQ(ErrorOf(folder),
            "cannot read default password file " + folder + ": Is a directory");

  std::string file = WriteFile("plain-file", "x\n", 0600);
  EXPECT_EQ(ErrorOf(file + "/password"), "cannot read default password file " +
                                             file + "/password: Not a directory");
}

}  // namespace
}  // namespace selstat
