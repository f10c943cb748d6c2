// The guard that stops a script holding text outside ASCII unless it runs
// through UTF-8. Text only.

#ifndef MDPRUNE_RECREATE_SCRIPT_CHARSET_H_
#define MDPRUNE_RECREATE_SCRIPT_CHARSET_H_

#include <string>

namespace mdprune {

// The lines that make a re-create script stop unless it runs through a
// UTF-8 connection, when `statements` (the script after its header) hold
// anything outside ASCII; empty otherwise.
//
// The catalog holds its texts (sources, comments, names) in UTF-8 on
// every engine: the server converts what a client sends, and drops the
// bytes of a client without a character set that are not UTF-8. Its texts
// of character set NONE (exceptions' messages) hold the bytes a client
// sent, UTF-8 or not: those that are not, the script writes as binary
// strings (see Literal), in ASCII, which give back the same bytes through
// any connection.
// The tools read them without a character set, which passes them on
// unchanged, and the script holds them so. They come back exactly only
// through a UTF-8 connection: through one without a character set,
// Firebird 4 and 5 store every letter outside ASCII as "?", and Firebird 3
// compiles a literal as bytes of no character set, so a view's 'Привет'
// no longer matches a WIN1251 column's text. isql's SET NAMES only changes
// the next CONNECT, so the script cannot choose its character set itself:
// the lines are a comment saying how to run it and an EXECUTE BLOCK that
// fails with "conversion error from string "run this script with isql -ch
// UTF8"" under any other character set, before anything is created. A
// script of ASCII alone reads the same under any character set.
std::string CharsetGuard(const std::string& statements);

}  // namespace mdprune

#endif  // MDPRUNE_RECREATE_SCRIPT_CHARSET_H_
