#include "password_file_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <future>
#include <stdexcept>

#include "fixture_database.h"

namespace ibtest {
namespace {

std::string WriteFile(const std::string& name, const std::string& content, mode_t mode) {
  std::string path = TempPath(name);
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << content;
  }
  if (::chmod(path.c_str(), mode) != 0) throw std::runtime_error("chmod " + path);
  return path;
}

// The password read, or the error's message.
std::string ErrorOf(const PasswordReader& read, const std::string& path) {
  try {
    return "read \"" + read(path) + "\"";
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

std::string OpenToOthers(const std::string& path) {
  return "default password file " + path +
         " is open to other users; restrict it with chmod o-rwx";
}

std::string TooLong(const std::string& path) {
  return "the password in default password file " + path + " is longer than 255 bytes";
}

std::string NotRegular(const std::string& path) {
  return "default password file " + path + " is not a regular file";
}

}  // namespace

void CheckFirstLineIsThePassword(const PasswordReader& read) {
  struct Case {
    const char* content;
    const char* password;
  };
  const Case cases[] = {
      {"masterkey\n", "masterkey"},         {"masterkey\r\n", "masterkey"},
      {"masterkey", "masterkey"},           {"first line\nsecond line\n", "first line"},
      {" blanks kept \n", " blanks kept "}, {"-dash\n", "-dash"},
      {"\nafter an empty line\n", ""},      {"", ""},
  };
  for (const Case& c : cases) {
    std::string path = WriteFile("password", c.content, 0600);
    EXPECT_EQ(ErrorOf(read, path), std::string("read \"") + c.password + "\"")
        << "content: " << c.content;
  }
}

void CheckReadingStopsAfterTheLongestPassword(const PasswordReader& read,
                                              const PasswordLineReader& read_line) {
  const std::string longest(255, 'p');
  const std::string too_long(256, 'p');
  struct Case {
    std::string content;
    std::string outcome;  // the password read, or empty for the refusal
  };
  const Case cases[] = {
      {longest + "\n" + too_long + "\n", "read \"" + longest + "\""},
      {longest + "\r\n", "read \"" + longest + "\""},
      {longest, "read \"" + longest + "\""},
      {too_long + "\n", ""},
      {too_long, ""},
      {longest + "\r" + "x\n", ""},
  };
  for (const Case& c : cases) {
    const std::string path = WriteFile("password", c.content, 0600);
    EXPECT_EQ(ErrorOf(read, path), c.outcome.empty() ? TooLong(path) : c.outcome)
        << c.content.size() << " bytes";
  }

  // Files of 50 MB, all of it a hole (zero bytes, no line end) or after a
  // password: only the first 257 bytes are read, whatever comes after.
  const std::size_t size = 50u << 20;
  for (const std::string& first_line : {std::string(), longest + "\n"}) {
    const std::string path = WriteFile("password-50mb", first_line, 0600);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    EXPECT_EQ(ErrorOf(read, path),
              first_line.empty() ? TooLong(path) : "read \"" + longest + "\"");
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    const std::string outcome = ErrorOf([&](const std::string& p) { return read_line(fd, p); },
                                        path);
    EXPECT_EQ(outcome, first_line.empty() ? TooLong(path) : "read \"" + longest + "\"");
    // The file's offset is how far the reader read.
    EXPECT_LE(::lseek(fd, 0, SEEK_CUR), 257);
    ::close(fd);
  }
}

void CheckOwnerAndGroupMayReadOthersNot(const PasswordReader& read) {
  for (mode_t mode : {0400, 0600, 0440, 0660}) {
    std::string path = WriteFile("password", "masterkey\n", mode);
    EXPECT_EQ(ErrorOf(read, path), "read \"masterkey\"") << std::oct << mode;
  }
  for (mode_t mode : {0604, 0602, 0601, 0666}) {
    std::string path = WriteFile("password", "masterkey\n", mode);
    EXPECT_EQ(ErrorOf(read, path), OpenToOthers(path)) << std::oct << mode;
  }
}

void CheckNoFileMeansNoPassword(const PasswordReader& read) {
  EXPECT_EQ(ErrorOf(read, TempPath("no-such-password")), "read \"\"");
  EXPECT_EQ(ErrorOf(read, TempPath("no-such-folder") + "/password"), "read \"\"");
  EXPECT_EQ(ErrorOf(read, ""), "read \"\"");
}

void CheckOnlyARegularFileIsRead(const PasswordReader& read) {
  std::string folder = TempPath("password-folder");
  ASSERT_TRUE(::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST);
  EXPECT_EQ(ErrorOf(read, folder), NotRegular(folder));
  // A device, even one any read of which would succeed.
  EXPECT_EQ(ErrorOf(read, "/dev/null"), NotRegular("/dev/null"));

  // A symbolic link is followed: to a good file it is that file, to a file
  // open to others it is refused, and to nothing it is no file.
  std::string good = WriteFile("password-target", "masterkey\n", 0600);
  std::string open_to_all = WriteFile("password-target-open", "masterkey\n", 0604);
  std::string link = TempPath("password-link");
  ::unlink(link.c_str());
  ASSERT_EQ(::symlink(good.c_str(), link.c_str()), 0);
  EXPECT_EQ(ErrorOf(read, link), "read \"masterkey\"");
  ASSERT_EQ(::unlink(link.c_str()), 0);
  ASSERT_EQ(::symlink(open_to_all.c_str(), link.c_str()), 0);
  EXPECT_EQ(ErrorOf(read, link), OpenToOthers(link));
  ASSERT_EQ(::unlink(link.c_str()), 0);
  ASSERT_EQ(::symlink(TempPath("password-gone").c_str(), link.c_str()), 0);
  EXPECT_EQ(ErrorOf(read, link), "read \"\"");

  // Any other failure names the file and the cause.
  std::string file = WriteFile("plain-file", "x\n", 0600);
  EXPECT_EQ(ErrorOf(read, file + "/password"),
            "cannot read default password file " + file + "/password: Not a directory");
}

std::string WithoutWaitingForAWriter(const std::string& fifo,
                                     const std::function<std::string()>& work) {
  std::future<std::string> reading = std::async(std::launch::async, work);
  if (reading.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "reading the default password blocked on a FIFO";
    int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  return reading.get();
}

void CheckAFifoIsRefusedWithoutWaiting(const PasswordReader& read) {
  // Nobody ever writes into this FIFO: a read that waited for a writer
  // would wait for ever.
  std::string fifo = TempPath("password-fifo");
  ::unlink(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(WithoutWaitingForAWriter(fifo, [&] { return ErrorOf(read, fifo); }),
            NotRegular(fifo));
}

}  // namespace ibtest
