// The statements that re-create one dropped object, by the step of the
// script they belong to. Plain data: nothing here reads the catalog.
#ifndef MDPRUNE_RECREATE_DEFINITION_H_
#define MDPRUNE_RECREATE_DEFINITION_H_

#include <cstddef>
#include <string>
#include <vector>

namespace mdprune {

// One statement of the re-creation script.
struct ScriptStatement {
  std::string text;  // without its terminator
  bool psql = false;  // holds a PSQL body: written between SET TERM lines
  // Re-creates something that more than one dropped object's definition
  // holds (a view's trigger, read again when dropped alone; a privilege
  // between two dropped objects; their comments), whose text names it: the
  // script writes it once. Any other statement is its own object, written
  // however many others read alike (two unnamed CHECKs of one table).
  bool shared = false;
  // Puts a column back at its place, whose number counts only the columns
  // there when it was read: it differs between two readings of the same
  // column while other computed columns of its table are dropped.
  bool placement = false;
};

// Everything that re-creates one dropped object, by the step of the script
// it belongs to (see RecreateScript).
struct Definition {
  // The objects it re-creates: the object and what the server drops with
  // it (a view's triggers).
  std::size_t objects = 1;
  std::vector<ScriptStatement> creates;   // the object; routines with empty bodies
  // Routines' bodies, package bodies; indices on an expression or with a
  // condition.
  std::vector<ScriptStatement> bodies;
  // A routine or package body created whole, in place of `creates` and
  // `bodies`, when nothing it uses comes after it in the script.
  std::vector<ScriptStatement> whole;
  // The names of what a routine or package body uses (any kind).
  std::vector<std::string> uses;
  std::vector<ScriptStatement> triggers;  // triggers
  std::vector<ScriptStatement> grants;    // privileges on it and granted to it
  std::vector<ScriptStatement> comments;  // comments on it and its parts
};

}  // namespace mdprune

#endif  // MDPRUNE_RECREATE_DEFINITION_H_
