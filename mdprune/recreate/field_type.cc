// A FieldType written as a declaration; implicit domains; SQL literals.

#include "recreate/field_type.h"

#include <cstddef>

namespace mdprune {
namespace {

std::string Scaled(const FieldType& field, int default_precision) {
  const int precision = field.precision > 0 ? field.precision : default_precision;
  const char* word = field.sub_type == 2 ? "DECIMAL" : "NUMERIC";
  return std::string(word) + "(" + std::to_string(precision) + ", " +
         std::to_string(-field.scale) + ")";
}

std::string Base(const FieldType& field) {
  const int characters = field.characters > 0 ? field.characters : field.length;
  switch (field.type) {
    case 7:
      return field.sub_type > 0 || field.scale < 0 ? Scaled(field, 4) : "SMALLINT";
    case 8:
      return field.sub_type > 0 || field.scale < 0 ? Scaled(field, 9) : "INTEGER";
    case 16:
      return field.sub_type > 0 || field.scale < 0 ? Scaled(field, 18) : "BIGINT";
    case 26:
      // Firebird 4 holds a NUMERIC or DECIMAL of more than 18 digits so.
      return field.sub_type > 0 || field.scale < 0 ? Scaled(field, 38) : "INT128";
    case 24:
      return "DECFLOAT(16)";
    case 25:
      return "DECFLOAT(34)";
    case 10:
      return "FLOAT";
    case 27:
      // A dialect-1 NUMERIC of more than 9 digits is held as a double.
      return field.scale < 0 ? Scaled(field, 15) : "DOUBLE PRECISION";
    case 12:
      return "DATE";
    case 13:
      return "TIME";
    case 35:
      return "TIMESTAMP";
    case 28:
      return "TIME WITH TIME ZONE";
    case 29:
      return "TIMESTAMP WITH TIME ZONE";
    case 23:
      return "BOOLEAN";
    case 14:
      return "CHAR(" + std::to_string(characters) + ")";
    case 37:
      return "VARCHAR(" + std::to_string(characters) + ")";
    case 40:
      // Declared in characters, like CHAR: the length in bytes is four
      // times more in UTF8.
      return "CSTRING(" + std::to_string(characters) + ")";
    case 261: {
      std::string text = "BLOB SUB_TYPE " + std::to_string(field.sub_type);
      if (field.segment > 0) {
        text += " SEGMENT SIZE " + std::to_string(field.segment);
      } else if (field.no_segment) {
        text += " SEGMENT SIZE 0";
      }
      return text;
    }
    default:
      return "/* unknown type " + std::to_string(field.type) + " */";
  }
}

// BINARY(n) and VARBINARY(n) (Firebird 4) are held as CHAR and VARCHAR in
// OCTETS, told apart from those written so by their sub-type.
bool IsBinary(const FieldType& field) {
  return (field.type == 14 || field.type == 37) && field.sub_type == 1 &&
         field.charset == "OCTETS";
}

// Whether `text` is UTF-8 as the server reads it: no byte that cannot
// start or continue a sequence, no sequence cut short, longer than needed,
// for a surrogate or beyond U+10FFFF.
bool ValidUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    unsigned long code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    static const unsigned long kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

std::string TypeText(const FieldType& field, bool with_collation) {
  if (IsBinary(field)) {
    return (field.type == 14 ? "BINARY(" : "VARBINARY(") + std::to_string(field.length) +
           ")";
  }
  std::string text = Base(field);
  if (HasCharacters(field) && !field.charset.empty()) {
    text += " CHARACTER SET " + field.charset;
  }
  if (with_collation && HasCharacters(field) && !field.collation.empty()) {
    text += " COLLATE " + field.collation;
  }
  return text;
}

bool HasCharacters(const FieldType& field) {
  return field.type == 14 || field.type == 37 || field.type == 40 ||
         (field.type == 261 && field.sub_type == 1);
}

bool IsImplicitDomain(const std::string& field_source) {
  if (field_source.compare(0, 4, "RDB$") != 0 || field_source.size() == 4) return false;
  for (std::size_t i = 4; i < field_source.size(); ++i) {
    if (field_source[i] < '0' || field_source[i] > '9') return false;
  }
  return true;
}

std::string Literal(const std::string& text) {
  if (!ValidUtf8(text)) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string literal = "x'";
    for (char c : text) {
      const unsigned char byte = static_cast<unsigned char>(c);
      literal += kDigits[byte >> 4];
      literal += kDigits[byte & 15];
    }
    return literal + "'";
  }
  std::string literal = "'";
  for (char c : text) {
    literal += c;
    if (c == '\'') literal += '\'';
  }
  return literal + "'";
}

}  // namespace mdprune
