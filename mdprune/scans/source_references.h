#ifndef MDPRUNE_SCANS_SOURCE_REFERENCES_H_
#define MDPRUNE_SCANS_SOURCE_REFERENCES_H_

// Which names the source text of a procedure, trigger or check constraint
// refers to, read the way the server's SQL lexer reads it (scans/
// source_lexer.h). It reads texts only: nothing here asks the catalog.
//
// A source refers to a name when the name stands in it as a whole
// identifier: an unquoted identifier (a run of ASCII letters, digits, "$"
// and "_" that starts with a letter, not part of a longer word) refers to
// the name it spells upper-cased; on dialect 3 a quoted identifier "..."
// refers exactly to its content, case kept, trailing blanks dropped. IDX_A
// is thus not named by IDX_AB, MY_IDX_A or IDX_A$, and idx_a names IDX_A.
// Dots, colons and operators separate words, so T.IDX_A and :IDX_A refer to
// IDX_A.
//
// Comments (-- to the end of the line, at an LF or a CR; /* ... */, not
// nested) do not count: the server ignores them, so a name there makes
// nothing depend on the object. String literals ('...', q'{...}' and, on
// dialect 1, "...") do count, and so does the text that a binary literal
// x'...' spells (its x is no name): it may be a statement that EXECUTE
// STATEMENT runs, in which the object must still exist. A literal's
// content is read again by the same rules, as the text of that statement
// (its comments are comments, its literals literals, to any depth a real
// source reaches). Where in doubt the reading finds a reference: a name
// found too many costs one object dropped too many, a name missed costs a
// drop that fails at commit.

#include <functional>
#include <string>

namespace mdprune {

// Calls `found` for every name that `source` refers to, in order of
// appearance, duplicates included: an unquoted identifier upper-cased, a
// quoted one as it stands without its trailing blanks (an empty one is
// passed over). `dialect` is the SQL dialect the source is read in: 1 makes
// "..." a string literal, any other a quoted identifier. Keywords are
// identifiers here as well.
void ForEachReferencedName(const std::string& source, int dialect,
                           const std::function<void(const std::string&)>& found);

// True when `source` refers to `name`, a name exactly as the catalog holds
// it (trailing blanks do not matter), by the rules of ForEachReferencedName.
// An empty name is referred to by nothing. Stops reading at the first
// reference and allocates nothing.
bool RefersTo(const std::string& source, const std::string& name, int dialect);

// The same for a text that runs no statement of its own, a view's: string
// literals do not count either, as a comment does not.
bool CodeRefersTo(const std::string& source, const std::string& name, int dialect);

}  // namespace mdprune

#endif  // MDPRUNE_SCANS_SOURCE_REFERENCES_H_
