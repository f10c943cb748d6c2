// Data types as the catalog describes them, and how a script writes them,
// with implicit domains and literals. Text only; it reads no catalog.

#ifndef MDPRUNE_RECREATE_FIELD_TYPE_H_
#define MDPRUNE_RECREATE_FIELD_TYPE_H_

#include <string>

namespace mdprune {

// The description of a data type as rdb$fields (or an external function's
// argument) holds it.
struct FieldType {
  int type = 0;        // rdb$field_type
  int sub_type = 0;    // rdb$field_sub_type
  int length = 0;      // rdb$field_length, in bytes
  int scale = 0;       // rdb$field_scale
  int precision = 0;   // rdb$field_precision
  int characters = 0;  // rdb$character_length, 0 when not given
  int segment = 0;     // rdb$segment_length
  // rdb$segment_length is NULL, which SEGMENT SIZE 0 stores (a BLOB
  // written without one gets 80).
  bool no_segment = false;
  // The character set's and the collation's names; empty when the type has
  // none, collation empty also for the character set's default collation.
  std::string charset;
  std::string collation;
};

// The type as a declaration writes it: "VARCHAR(40) CHARACTER SET UTF8",
// "NUMERIC(12, 2)", "BLOB SUB_TYPE 1 SEGMENT SIZE 80", and Firebird 4's
// "INT128", "NUMERIC(38, 4)", "DECFLOAT(16)", "DECFLOAT(34)", "TIME WITH
// TIME ZONE", "TIMESTAMP WITH TIME ZONE", "BINARY(8)", "VARBINARY(20)" (a
// CHAR or VARCHAR in OCTETS declared so stays "CHAR(8) CHARACTER SET
// OCTETS"); the collation follows when `with_collation` is set. An
// unknown type code is written as a comment that makes the statement fail
// rather than guess.
std::string TypeText(const FieldType& field, bool with_collation);

// True for a type of characters, which has a character set and a
// collation: CHAR, VARCHAR, CSTRING and BLOB SUB_TYPE TEXT.
bool HasCharacters(const FieldType& field);

// True for the name of a domain that the server made for one column or
// parameter (RDB$n): such a field is written by its type, not its name.
bool IsImplicitDomain(const std::string& field_source);

// `text` as an SQL string literal that gives back its bytes: in single
// quotes, each inside doubled; a text that is not valid UTF-8 as a binary
// string, x'...' in hexadecimal. The catalog keeps some texts in character
// set NONE (exceptions' messages) as the bytes their client sent, in that
// client's character set: a re-create script runs through a UTF-8
// connection (see script_charset.h), which refuses such bytes in a quoted
// literal ("Malformed string"), and assigns a binary string's bytes to a
// message unchanged. (An external function's module and entry point names
// are read as UTF-8 either way: the server refuses both forms.)
std::string Literal(const std::string& text);

}  // namespace mdprune

#endif  // MDPRUNE_RECREATE_FIELD_TYPE_H_
