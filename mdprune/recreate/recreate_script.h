#ifndef MDPRUNE_RECREATE_RECREATE_SCRIPT_H_
#define MDPRUNE_RECREATE_RECREATE_SCRIPT_H_

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/drop_listener.h"
#include "recreate/definition_reader.h"
#include "recreate/script_file.h"

namespace mdprune {

// The script that re-creates everything a run dropped and that stayed
// dropped, kept in its file before every commit (see ScriptFile).
//
// The definitions are read before each drop, inside the run's transaction;
// the script re-creates them in steps, each in the reverse of the drop order
// (what an object depends on is dropped after it, so it comes before it):
// the objects; then the bodies of the routines and package bodies that use
// what comes after them (routines that call each other: created empty in
// the first step, given their bodies once all exist), and the indices on
// an expression or with a condition, which may call them; the triggers; the
// privileges; the comments. A routine created empty and altered later
// would lose the views on its outputs (the server makes its parameters
// anew), so only routines that need it are. Statements that two
// definitions share (a trigger dropped alone and again with its view) are
// written once; statements of different objects are all written, even
// when their texts are the same.
class RecreateScript : public DropListener {
 public:
  // What the header comment says of the run.
  struct Header {
    std::string database;
    std::string command_line;  // with the password masked
    int dialect = 1;
  };

  // `reader` and `file` must outlive this; neither is owned.
  RecreateScript(DefinitionReader& reader, ScriptFile& file, Header header);

  void BeforeDrop(const std::string& name, ObjectKind kind, std::size_t position) override;
  void Undone(std::size_t standing) override;
  // Writes the file for what stands. Throws ScriptFileError.
  void BeforeCommit() override;
  // The server refused the commit that the last BeforeCommit wrote the file
  // for, and the transaction is rolled back: the file goes back to what the
  // commit before it made permanent, or is removed when nothing was. Throws
  // ScriptFileError when the file cannot be changed.
  void CommitRefused();

  // The script's text for what stands now, with `time` in its header.
  std::string Text(const std::string& time) const;
  // The number of objects it re-creates.
  std::size_t Objects() const;

 private:
  struct Record {
    std::size_t position;
    std::string name;
    Definition definition;
  };
  // Whether each record uses what was dropped before it, which the script
  // re-creates after it: one pass over the records, the first place of
  // each name looked up in constant time.
  std::vector<bool> UsesLater() const;
  // The script's statements, after its header and before any guard of its
  // character set (see script_charset.h).
  std::string Statements() const;

  DefinitionReader& reader_;
  ScriptFile& file_;
  Header header_;
  std::vector<Record> records_;
  // The texts of the last two versions written: the one the commit in
  // progress makes permanent, and the one the commit before it did.
  std::optional<std::string> written_;
  std::optional<std::string> committed_;
};

}  // namespace mdprune

#endif  // MDPRUNE_RECREATE_RECREATE_SCRIPT_H_
