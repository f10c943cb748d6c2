// The script file checked, written whole (temporary file, fsync, link or
// rename) and removed.

#include "recreate/script_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace mdprune {
namespace {

std::string Reason() { return std::strerror(errno); }

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Makes the folder's entry of a renamed or linked file durable as well.
void SyncFolder(const std::string& folder) {
  Descriptor dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY)};
  if (dir.fd >= 0) ::fsync(dir.fd);
}

// A write past the limit on file sizes (ulimit -f) would end the process
// by SIGXFSZ, the temporary file left half-written and nothing reported:
// ignored, the write fails with EFBIG, which the run reports.
void IgnoreFileSizeSignal() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace

const char ScriptFile::kPartialMark[] = ".partial-";

ScriptFile::ScriptFile(std::string path)
    : path_(std::move(path)),
      temporary_(path_ + kPartialMark + std::to_string(::getpid())) {
  IgnoreFileSizeSignal();
  struct stat info;
  if (path_.empty()) throw ScriptFileError("-recreate: no file name given");
  if (::lstat(path_.c_str(), &info) == 0) {
    throw ScriptFileError("the script file " + path_ +
                          " exists already: mdprune never overwrites a file");
  }
  if (errno != ENOENT) {
    throw ScriptFileError("cannot create the script file " + path_ + ": " + Reason());
  }
  // Tried once with the name it will have while it is written, so that a
  // folder that cannot take it ends the run before anything is dropped.
  {
    Descriptor probe{::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644)};
    if (probe.fd < 0) {
      throw ScriptFileError("cannot create the script file " + path_ + ": " + Reason());
    }
  }
  ::unlink(temporary_.c_str());
}

ScriptFile::~ScriptFile() { CloseGrowing(); }

void ScriptFile::CloseGrowing() {
  if (growing_ >= 0) ::close(growing_);
  growing_ = -1;
}

void ScriptFile::Replace(const std::string& text) { PlaceWhole(text, false); }

void ScriptFile::ReplaceWithRoom(const std::string& head, std::size_t room,
                                 const std::string& body) {
  PlaceWhole(head + "/*" + std::string(room, ' ') + "*/" + body, true);
  head_size_ = head.size();
  room_end_ = head.size() + 2 + room;
}

void ScriptFile::PlaceWhole(const std::string& text, bool keep_open) {
  const std::string failure = "cannot write the script file " + path_ + ": ";
  CloseGrowing();
  ::unlink(temporary_.c_str());
  Descriptor file{::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644)};
  if (file.fd < 0) throw ScriptFileError(failure + Reason());
  if (!WriteAll(file.fd, text) || ::fsync(file.fd) != 0) {
    const std::string reason = Reason();
    ::unlink(temporary_.c_str());
    throw ScriptFileError(failure + reason);
  }
  if (!keep_open) {
    const int closed = ::close(file.fd);
    file.fd = -1;
    if (closed != 0) {
      const std::string reason = Reason();
      ::unlink(temporary_.c_str());
      throw ScriptFileError(failure + reason);
    }
  }
  // The first version is linked, which fails rather than replace a file
  // that someone else put there meanwhile; later ones replace our own.
  const int placed = written_ ? ::rename(temporary_.c_str(), path_.c_str())
                              : ::link(temporary_.c_str(), path_.c_str());
  if (placed != 0) {
    const std::string reason =
        errno == EEXIST ? "a file of that name was created meanwhile" : Reason();
    ::unlink(temporary_.c_str());
    throw ScriptFileError(failure + reason);
  }
  if (!written_) ::unlink(temporary_.c_str());
  written_ = true;
  SyncFolder(FolderOf(path_));
  // The descriptor stays with the file it wrote, now in FILE's place.
  if (keep_open) {
    growing_ = file.fd;
    file.fd = -1;
  }
}

bool ScriptFile::Prepend(const std::string& head, const std::string& unit) {
  // A unit that could make "*/" with what is around it is refused too.
  if (growing_ < 0 || head.size() != head_size_ || unit.empty() || unit.front() == '/' ||
      unit.back() == '*' || unit.find("*/") != std::string::npos) {
    return false;
  }
  // The unit with the two blanks that become "*/" before it and the "/*"
  // after it; the room keeps its own "/*" and at least a blank.
  const std::string written = "  " + unit + "/*";
  if (written.size() + head_size_ + 3 > room_end_) return false;
  const std::size_t at = room_end_ - written.size();
  const std::string failure = "cannot write the script file " + path_ + ": ";
  auto write_at = [&](const std::string& text, std::size_t offset) {
    std::size_t done = 0;
    while (done < text.size()) {
      const ssize_t n = ::pwrite(growing_, text.data() + done, text.size() - done,
                                 static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw ScriptFileError(failure + (n < 0 ? Reason() : "nothing written"));
      done += static_cast<std::size_t>(n);
    }
  };
  auto flush = [&] {
    if (flushing_ && ::fdatasync(growing_) != 0) throw ScriptFileError(failure + Reason());
  };
  // Still in the room's comment: whatever of it is written, cut short or
  // whole, is no statement yet.
  write_at(written, at);
  write_at(head, 0);
  flush();
  write_at("*/", at);
  flush();
  room_end_ = at;
  return true;
}

void ScriptFile::Remove() {
  CloseGrowing();
  if (!written_) return;
  if (::unlink(path_.c_str()) != 0 && errno != ENOENT) {
    throw ScriptFileError("cannot remove the script file " + path_ + ": " + Reason());
  }
  written_ = false;
  SyncFolder(FolderOf(path_));
}

}  // namespace mdprune
