// Object names as text: trimming, letter case, quoting, UTF-8, and the rules
// of a database's dialect (NameRules). It knows no kind and runs no query.

#ifndef MDPRUNE_OBJECTS_NAMES_H_
#define MDPRUNE_OBJECTS_NAMES_H_

#include <cstddef>
#include <string>
#include <utility>

namespace mdprune {

// `text` without its leading and trailing characters of codes 0 to 32.
std::string TrimControls(const std::string& text);

// `text` upper-cased byte by byte by the current locale's rules for its
// single-byte character set (not only a to z).
std::string UpperCase(const std::string& text);

// `text` lower-cased byte by byte by the current locale's rules: the form
// in which texts compared without regard to letter case are looked up.
std::string LowerCase(const std::string& text);

// The form in which mdprune handles every object name: trimmed of codes 0
// to 32 at both ends, then upper-cased.
std::string NormaliseName(const std::string& name);

// True when the texts are equal without regard to letter case, under the
// current locale.
bool SameText(const std::string& a, const std::string& b);

// True for a name that may be written into a statement as it is: an ASCII
// letter, then ASCII letters, digits, "$" and "_". Any other name could
// change what the statement does.
bool IsPlainIdentifier(const std::string& name);

// `name` as an SQL quoted identifier of dialect 3: in double quotes, each
// double quote inside doubled.
std::string QuoteIdentifier(const std::string& name);

// The number of characters of `name`, read as UTF-8 (the catalog's
// character set): every byte that does not continue a character counts.
std::size_t CharacterCount(const std::string& name);

// True when `text` is well-formed UTF-8: no stray continuation byte, no
// truncated sequence, no over-long form, no surrogate, nothing above
// U+10FFFF. The catalog holds names in UTF-8 (UNICODE_FSS), and the server
// refuses any other text where it stands for a name ("Malformed string").
bool IsWellFormedUtf8(const std::string& text);

// A name as the command line asked for it.
struct RequestedName {
  std::string name;
  // For a table's column (see column_name.h), its table, and `name` the
  // column's own; empty for any other kind, and for text that names no
  // column.
  std::string table;
  // "*": every object of the kind.
  bool all = false;
};

// An object's name as mdprune holds it, each part in its final form (see
// NameRules): for a table's column its table and the column's own name,
// for any other object the name alone, with no table. The parts stay
// apart: a name may hold any character, a "." too.
struct ObjectName {
  ObjectName() = default;
  // The name of an object that is no column: converts, so that a name is
  // given as before wherever it has one part.
  ObjectName(std::string object) : name(std::move(object)) {}
  ObjectName(const char* object) : name(object) {}
  ObjectName(std::string table_name, std::string column)
      : table(std::move(table_name)), name(std::move(column)) {}

  // The name as the drop tree and the messages show it: the name; for a
  // column TABLE.COLUMN, a part that holds a "." or a double quote in
  // double quotes (one inside doubled), so that the parts are told apart.
  std::string Shown() const;

  bool operator==(const ObjectName& other) const {
    return table == other.table && name == other.name;
  }
  bool operator!=(const ObjectName& other) const { return !(*this == other); }

  std::string table;
  std::string name;
};

// How names are read, compared and written on one database. On a dialect-1
// database a name is normalised (trimmed of codes 0 to 32, upper-cased),
// compared without regard to letter case and written as it is, so only
// plain identifiers can be written. On dialect 3 a name from the catalog is
// taken exactly, names are compared exactly and every name is written as a
// quoted identifier.
class NameRules {
 public:
  // `max_length`: the longest name, in characters, that the catalog holds.
  NameRules(int dialect, std::size_t max_length);

  int Dialect() const { return dialect_; }
  bool Exact() const { return dialect_ == 3; }
  std::size_t MaxLength() const { return max_length_; }

  // A name typed on the command line: normalised; on dialect 3, a name in
  // double quotes (a double quote inside doubled) is taken exactly, without
  // its quotes. Only an unquoted "*" asks for every object of the kind.
  RequestedName FromCommandLine(const std::string& typed) const;
  // A name as a catalog column delivers it: on dialect 3 only the padding
  // of the fixed-width column (trailing blanks) is removed.
  std::string FromCatalog(const std::string& column) const;
  // Why `name` cannot be written into a statement, or empty when it can:
  // on dialect 1 it is not a plain identifier; it is not well-formed UTF-8;
  // it is longer than the catalog holds.
  std::string Unwritable(const std::string& name) const;
  // `name` as it is written into a statement.
  std::string Write(const std::string& name) const;
  // The form in which keys holding names are looked up: folded to lower
  // case on dialect 1, unchanged on dialect 3.
  std::string LookupForm(const std::string& key) const;

 private:
  int dialect_;
  std::size_t max_length_;
};

}  // namespace mdprune

#endif  // MDPRUNE_OBJECTS_NAMES_H_
