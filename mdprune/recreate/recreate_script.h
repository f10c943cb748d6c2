// The -recreate script: a DropListener that keeps the definitions of what
// stays dropped and writes them before each commit. It drops nothing.
#ifndef MDPRUNE_RECREATE_RECREATE_SCRIPT_H_
#define MDPRUNE_RECREATE_RECREATE_SCRIPT_H_

#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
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
//
// Each commit retaining (-ce) adds what it makes permanent in front of what
// the file holds (ScriptFile::Prepend): the file's cost grows with what
// each commit adds, not with the whole script. What a commit adds comes
// first in the script (what was dropped later is re-created earlier), in
// the same steps of its own; each commit's objects use only what was there
// when they were dropped, which the script has re-created before them by
// then. A commit whose routines use what an earlier commit dropped (their
// bodies must come after it) gets a whole version written instead. The
// last commit, and the commit after an error, write the script whole, as
// one would without -ce. Every version replays onto the database as any
// kill left it (see replay_guards.h), which the units that a kill finds in
// the file without their commit need.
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

  void BeforeDrop(const ObjectName& name, ObjectKind kind, std::size_t position) override;
  void Undone(std::size_t standing) override;
  // A commit retaining: adds to the file what it makes permanent (see
  // above). Throws ScriptFileError.
  void BeforeCommit() override;
  // The run's last commit, or a dry run's end: the file is written whole
  // for what stands. Throws ScriptFileError.
  void BeforeLastCommit();
  // The server refused the commit that the last BeforeCommit wrote the file
  // for, and the transaction is rolled back: the file goes back to what the
  // commit before it made permanent, or is removed when nothing was. Throws
  // ScriptFileError when the file cannot be changed.
  void CommitRefused();

  // The script's text for what stands now, with `time` in its header.
  std::string Text(const std::string& time) const;
  // The number of objects it re-creates.
  std::size_t Objects() const;

  // A dropped object that the script re-creates, as read before its drop.
  struct Record {
    std::size_t position;
    ObjectName name;
    ObjectKind kind = 0;
    Definition definition;
  };
  // One statement of the script, in the order the script runs them, with
  // the record it belongs to (an index into Records()), as the definition
  // gives it (without what makes it safe to replay). A statement that two
  // records share is planned once, for the first.
  struct Planned {
    std::size_t record;
    std::size_t step;  // 0 the objects, then bodies, triggers, privileges, comments
    const ScriptStatement* statement;
  };
  const std::vector<Record>& Records() const { return records_; }
  // The statements of the records that stand, in the whole script's order;
  // valid until the records change.
  std::vector<Planned> Plan() const;

  // Notes that the server refused the definition of record `record` when
  // it was tried (`message`: the server's lines): the script says so in a
  // comment before the record's first statement.
  void MarkRefused(std::size_t record, const std::vector<std::string>& message);

 private:
  // The name by which what a routine uses names the record: its own, or a
  // computed column's table.
  const std::string& UsedAs(std::size_t record) const;
  // The plan of records [begin, end), each statement that `written` holds,
  // or that comes a second time, left out.
  std::vector<Planned> PlanOf(std::size_t begin, std::size_t end,
                              const std::unordered_set<std::string>& written) const;
  // The script's text for the first `records` records.
  std::string TextOf(const std::string& time, std::size_t records) const;
  // The header comment; with `fixed`, of one length whatever the time and
  // the number of objects.
  std::string HeaderComment(const std::string& time, std::size_t objects, bool fixed) const;
  // The statements of records [begin, end), in the script's steps, after
  // its header and before any guard of its character set (see
  // script_charset.h), the SET TERM state as it found it; each statement
  // that `written` holds, or that comes a second time, is left out, and
  // each one written is added to `added`.
  std::string Statements(std::size_t begin, std::size_t end,
                         const std::unordered_set<std::string>& written,
                         std::vector<std::string>& added) const;
  // Writes a whole version with room to grow (see ScriptFile).
  void WriteWithRoom(const std::string& time);
  // The head of a version with room: the header, of one length, and the
  // guard of the character set, in a comment unless `guarded`.
  std::string GrowingHead(const std::string& time, bool guarded) const;
  // Marks the file as holding every record that stands.
  void Written();

  DefinitionReader& reader_;
  ScriptFile& file_;
  Header header_;
  std::vector<Record> records_;
  // Whether the file holds a version; how many records it holds, and how
  // many of them the commit before the last one written made permanent.
  bool written_ = false;
  std::size_t in_file_ = 0;
  std::size_t committed_ = 0;
  // Whether the file is a version with room; the statements it holds (as
  // the definitions give them); where it holds each name first; whether
  // any of it is outside ASCII.
  bool growing_ = false;
  std::unordered_set<std::string> statements_in_file_;
  std::unordered_map<std::string, std::size_t> names_in_file_;
  bool non_ascii_ = false;
  // The comments on refused definitions, by record.
  std::map<std::size_t, std::string> refused_;
};

}  // namespace mdprune

#endif  // MDPRUNE_RECREATE_RECREATE_SCRIPT_H_
