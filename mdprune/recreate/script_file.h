#ifndef MDPRUNE_RECREATE_SCRIPT_FILE_H_
#define MDPRUNE_RECREATE_SCRIPT_FILE_H_

#include <stdexcept>
#include <string>

namespace mdprune {

// The failure to create or write the script file; its text says which file
// and why.
class ScriptFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file that holds the re-creation script. It is never overwritten when
// it was there before the run, and never left half-written: each version is
// written whole to a temporary file in the same folder, flushed to disk and
// then put in the file's place in one step (the first time only where no
// file of that name has appeared since). The temporary file is named
// FILE.partial-PID, so that one a kill leaves behind says what it is. A
// write past the limit on file sizes fails as any other write error:
// SIGXFSZ is ignored from the constructor on.
class ScriptFile {
 public:
  // What the temporary file's name adds to FILE, before the process id.
  static const char kPartialMark[];

  // Checks that `path` does not exist and that a file can be created in
  // its folder, creating nothing. Throws ScriptFileError otherwise.
  explicit ScriptFile(std::string path);

  // Makes `text` the whole content of the file, as described above. Throws
  // ScriptFileError (the file keeps its previous version, or stays absent)
  // when it cannot be written: no space, a write error, a file of that name
  // created by someone else.
  void Replace(const std::string& text);

  // Removes the file this run placed, if any (nothing it holds was made
  // permanent). Throws ScriptFileError when it cannot be removed.
  void Remove();

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string temporary_;
  bool written_ = false;
};

}  // namespace mdprune

#endif  // MDPRUNE_RECREATE_SCRIPT_FILE_H_
