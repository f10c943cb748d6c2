#ifndef IBX_TIBXSQLVAR_H_
#define IBX_TIBXSQLVAR_H_

#include <cstdint>
#include <string>

namespace ibx {

// The identifier of a blob as the client library delivers it.
struct TBlobId {
  std::int32_t high = 0;
  std::uint32_t low = 0;
};

// One column value of a statement's current row. It refers to the
// statement's row buffer: valid until the statement fetches, closes or is
// released.
class TIBXSQLVAR {
 public:
  // `var` is the client library's column descriptor, owned by the statement.
  explicit TIBXSQLVAR(const void* var) : var_(var) {}

  bool IsNull() const;
  // True for a blob column, whose value is read with TIBBlobStream.
  bool IsBlob() const;
  // True for a fixed-width character column (CHAR), whose value the server
  // pads with blanks to its width.
  bool IsFixedText() const;
  // The value as text. Fixed-width character columns come with the padding
  // the server delivers; NULL reads as an empty text; numbers in decimal
  // (with their scale). Throws EIBError for a blob or array column.
  std::string AsString() const;
  // The value as an integer (a scaled number is truncated toward zero; a
  // text is parsed). NULL reads as 0. Throws EIBError when the value is no
  // integer.
  std::int64_t AsInt64() const;
  int AsInteger() const;
  // The blob identifier of a blob column. Throws EIBError for other types.
  TBlobId AsBlobId() const;
  // The column's alias name.
  std::string Name() const;

 private:
  const void* var_;
};

}  // namespace ibx

#endif  // IBX_TIBXSQLVAR_H_
