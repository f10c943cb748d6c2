#ifndef IBX_SQLDA_H_
#define IBX_SQLDA_H_

// Internal to the component layer: an XSQLDA of the client library and the
// buffers its columns point at.

#include <cstdint>
#include <vector>

#include "client_api.h"

namespace ibx {
namespace client {

// Owns one XSQLDA with room for a number of columns, and one data buffer
// and null indicator per column once AllocateBuffers has run.
class SqlDa {
 public:
  explicit SqlDa(int columns = 1);
  ~SqlDa();
  SqlDa(const SqlDa&) = delete;
  SqlDa& operator=(const SqlDa&) = delete;

  XSQLDA* get() { return da_; }
  const XSQLDA* get() const { return da_; }
  // Room for `columns` columns; the content is lost.
  void Resize(int columns);
  // Number of columns the last describe reported.
  int Count() const { return da_->sqld; }
  // True when the last describe reported more columns than there is room
  // for.
  bool TooSmall() const { return da_->sqld > da_->sqln; }
  // Points every described column at a buffer of its own, large enough for
  // its type and length, and at a null indicator.
  void AllocateBuffers();

 private:
  XSQLDA* da_ = nullptr;
  // Kept as 64-bit words so that every buffer is aligned for any type.
  std::vector<std::vector<std::int64_t>> data_;
  std::vector<short> indicators_;
};

}  // namespace client
}  // namespace ibx

#endif  // IBX_SQLDA_H_
