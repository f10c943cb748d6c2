// The script's file: never overwritten, never half-written. It writes the
// text it is given; it knows nothing of the database.

#ifndef MDPRUNE_RECREATE_SCRIPT_FILE_H_
#define MDPRUNE_RECREATE_SCRIPT_FILE_H_

// The file that holds the re-creation script: written whole, or grown in
// place by what each commit adds.

#include <cstddef>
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
// it was there before the run, and never left half-written.
//
// A whole version is written to a temporary file in the same folder,
// flushed to disk and then put in the file's place in one step (the first
// time only where no file of that name has appeared since). The temporary
// file is named FILE.partial-PID, so that one a kill leaves behind says
// what it is. A write past the limit on file sizes fails as any other write
// error: SIGXFSZ is ignored from the constructor on.
//
// A version with room (ReplaceWithRoom) can then grow in place by a unit
// put in front of what it holds (Prepend), without writing the rest again:
// the script re-creates the objects in the reverse of their drop order, so
// what a later commit adds comes first. Its layout is
//
//   head  "/*" room of blanks "*/"  unit_n "/**/" ... unit_1 "/**/" body
//
// A unit is written at the end of the room, still inside the comment that
// the room is (a unit never holds "*/"), followed by "/*"; only then, and
// once it is on disk, are the two blanks in front of it made "*/", which
// closes the comment before the unit, and the "/*" after it opens one that
// the old "*/" closes. So the file holds the unit whole or not at all,
// whenever a kill or a crash comes: a unit cut short is in a comment.
class ScriptFile {
 public:
  // What the temporary file's name adds to FILE, before the process id.
  static const char kPartialMark[];

  // Checks that `path` does not exist and that a file can be created in
  // its folder, creating nothing. Throws ScriptFileError otherwise.
  explicit ScriptFile(std::string path);
  ~ScriptFile();
  ScriptFile(const ScriptFile&) = delete;
  ScriptFile& operator=(const ScriptFile&) = delete;

  // Makes `text` the whole content of the file, as described above. Throws
  // ScriptFileError (the file keeps its previous version, or stays absent)
  // when it cannot be written: no space, a write error, a file of that name
  // created by someone else.
  void Replace(const std::string& text);

  // Same as Replace, the text being `head`, a comment of `room` blanks and
  // `body`, so that Prepend can put units in front of `body`.
  void ReplaceWithRoom(const std::string& head, std::size_t room, const std::string& body);

  // Puts `unit` in front of what the version with room holds, and `head`
  // (of the same length as the head before, differing only inside
  // comments, or in the two characters after a "/*" that make a comment
  // "/**/") in place of the head, as described above; each step flushed to
  // disk first when Flushing. Returns false, changing nothing, when there
  // is no version with room, its room is too small, `head` has another
  // length or `unit` holds "*/": a whole version must be written then.
  // Throws ScriptFileError when a write fails (the unit is then in the
  // comment, or whole).
  bool Prepend(const std::string& head, const std::string& unit);

  // Whether Prepend flushes each of its two steps to disk (fdatasync), so
  // that a crash of the machine finds the unit on disk once the commit it
  // stands for is. True unless told.
  void SetFlushing(bool flushing) { flushing_ = flushing; }

  // Removes the file this run placed, if any (nothing it holds was made
  // permanent). Throws ScriptFileError when it cannot be removed.
  void Remove();

  const std::string& Path() const { return path_; }

 private:
  // Writes `text` whole as the new version, returning its open descriptor
  // when `keep_open`.
  void PlaceWhole(const std::string& text, bool keep_open);
  void CloseGrowing();

  std::string path_;
  std::string temporary_;
  bool written_ = false;
  bool flushing_ = true;
  // The version with room: its descriptor (-1 for none), the length of its
  // head and where the "*/" that ends the room stands.
  int growing_ = -1;
  std::size_t head_size_ = 0;
  std::size_t room_end_ = 0;
};

}  // namespace mdprune

#endif  // MDPRUNE_RECREATE_SCRIPT_FILE_H_
