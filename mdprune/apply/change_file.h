#ifndef MDPRUNE_APPLY_CHANGE_FILE_H_
#define MDPRUNE_APPLY_CHANGE_FILE_H_

// The change file of -apply: the DBA's script, read whole and split into
// the statements that the run executes, by the rules of isql's scripts.

#include <cstddef>
#include <string>
#include <vector>

namespace mdprune {

// The statements of a change file, in the file's order.
//
// The file is split as isql-fb splits a script given with -i:
// - A statement ends with the current terminator: ";" at first, then what
//   SET TERM (SET TERMINATOR, or an abbreviation down to SET TERM) names.
//   SET TERM itself ends with the terminator before it, and names the new
//   one as its next word: one to kMaxTerminator printable ASCII characters
//   other than - * / ' and " (what isql accepts; the rest of the statement
//   is ignored, as isql ignores it). As in isql, the terminator is matched
//   byte for byte, letter case included, anywhere outside comments and
//   quotes, even inside a word: after SET TERM go, "select 1 as good from
//   t go" ends at the "go" of "good", and "GO" ends nothing.
// - A terminator does not end a statement inside a comment (-- to the end
//   of the line, /* ... */), a string ('...', '' inside it; x'...' and
//   _charset '...' are such strings too), an alternative string (q'x...x',
//   with the pairs (), [], {} and <> closing with the other bracket, any
//   other byte with itself; a q or Q that ends a longer word does not open
//   one), or a quoted identifier ("...", "" inside it). Alternative strings
//   are read byte by byte, as isql reads them: one opened by a character of
//   several bytes closes only at that character's first byte followed by a
//   quote.
// - Statements that hold nothing but comments and blanks are skipped, as
//   isql skips them.
// - A byte-order mark at the start of the file is skipped (isql 3 sends it
//   to the server, which refuses the first statement).
//
// Each statement that the run executes is kept with its text and line (see
// Statement). Besides SET TERM, isql's commands that change only what isql
// shows are read and dropped: the run shows nothing of the statements'
// results, and it ends at the first failed statement whatever SET BAIL
// says. They are SET (alone), SET BLOBDISPLAY, BAIL, COUNT, ECHO, EXPLAIN,
// HEADING, LIST, MAXROWS, ROWCOUNT, PLAN, SQLDA_DISPLAY, STATS, TIME (but
// not SET TIME ZONE), WARNINGS, WNG, WIDTH, PER_TABLE_STATS,
// EXEC_PATH_DISPLAY, SHOW and HELP, with isql's abbreviations. SET
// GENERATOR and SET STATISTICS are statements of the database and kept.
//
// Refused, with a std::runtime_error whose text is one line,
// "change file PATH, line N: what is wrong" (N where the statement, string
// or comment begins, or for bytes that are not UTF-8 the line of the first
// bad byte), or "change file PATH: what is wrong" for the file as a whole:
// - a file that cannot be opened or read ("cannot be read: " and the
//   system's reason), that is not a regular file, that is larger than
//   kLargestChangeFile bytes, that is not valid UTF-8 or holds a NUL byte,
//   or that holds no statement;
// - a string, alternative string, quoted identifier or /* comment that the
//   file ends inside (isql ignores an unterminated comment after the last
//   statement; it is refused here all the same, since it hides whatever
//   the DBA wrote after it), and a last statement without its terminator
//   (isql does not run that one: "Expected end of statement, encountered
//   EOF");
// - a statement that controls the transaction (COMMIT, ROLLBACK, ROLLBACK
//   TO, SAVEPOINT, RELEASE SAVEPOINT, SET TRANSACTION, SET AUTODDL, SET
//   KEEP_TRAN_PARAMS, EXIT, QUIT): the run commits or rolls back itself, and
//   its own savepoints must stay;
// - one that controls the connection (CONNECT, CREATE DATABASE, CREATE
//   SCHEMA, DROP DATABASE, ALTER SESSION, SET NAMES, SET SQL DIALECT, SET
//   ROLE, SET TRUSTED ROLE, SET TIME ZONE, SET BIND, SET DECFLOAT, SET
//   SESSION, SET STATEMENT TIMEOUT, SET OPTIMIZE);
// - isql's commands that the run does not carry out (INPUT, OUTPUT, SHELL,
//   EDIT, BLOBDUMP, BLOBVIEW, SET PLANONLY, SET BULK_INSERT, SET AUTOTERM,
//   SET LOCAL_TIMEOUT), any other SET, and a SET TERM without a valid
//   terminator.
// These are recognised by the statement's first words only, in any letter
// case, with blanks and comments before and between them: a word inside
// another statement (COMMIT in a trigger's name, a PSQL block's IN
// AUTONOMOUS TRANSACTION) is not a statement of its own.
struct ChangeFile {
  struct Statement {
    // The statement as the run executes it: from its first word to the last
    // character before its terminator, without the blanks and line ends
    // around it. Comments before the first word belong to no statement and
    // are left out, so that the text and its line begin where the statement
    // does (and the server's "line 1" is that line); comments inside stay.
    // A CR before an LF is removed, as isql removes it, so a CR LF file
    // gives the same procedure sources as an LF one.
    std::string text;
    // The line of the file where the text begins: 1 for the first, counting
    // LF bytes.
    int line;
  };

  // The file's name as given, for messages.
  std::string path;
  // At least one.
  std::vector<Statement> statements;
};

// The largest change file that is read, in bytes: the file is read whole
// into memory, and a script of DDL is far smaller than this.
constexpr std::size_t kLargestChangeFile = std::size_t{64} << 20;

// The longest terminator that SET TERM may name, in bytes (isql 3 cuts a
// longer one to this length without saying so).
constexpr std::size_t kMaxTerminator = 31;

// Reads the file at `path` (a symbolic link is followed) and splits it as
// described at ChangeFile. The file is opened once, without blocking (a
// FIFO is refused, not waited on), checked on the open descriptor and read
// whole, no more than kLargestChangeFile + 1 bytes of it. Throws
// std::runtime_error as described at ChangeFile.
ChangeFile ReadChangeFile(const std::string& path);

// ReadChangeFile's second half: `content`, the bytes of the file named
// `path` (used in messages only), split and checked as described at
// ChangeFile, from the UTF-8 check on. Throws std::runtime_error likewise.
ChangeFile SplitChangeFile(const std::string& path, const std::string& content);

}  // namespace mdprune

#endif  // MDPRUNE_APPLY_CHANGE_FILE_H_
