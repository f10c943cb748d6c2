#include "sqlda.h"

#include <cstdlib>
#include <new>

namespace ibx {
namespace client {

SqlDa::SqlDa(int columns) { Resize(columns); }

SqlDa::~SqlDa() { std::free(da_); }

void SqlDa::Resize(int columns) {
  if (columns < 1) columns = 1;
  void* memory = std::calloc(1, XSQLDA_LENGTH(columns));
  if (memory == nullptr) throw std::bad_alloc();
  std::free(da_);
  da_ = static_cast<XSQLDA*>(memory);
  da_->version = SQLDA_VERSION1;
  da_->sqln = static_cast<ISC_SHORT>(columns);
  data_.clear();
  indicators_.clear();
}

void SqlDa::AllocateBuffers() {
  int count = da_->sqld;
  data_.assign(count, {});
  indicators_.assign(count, 0);
  for (int i = 0; i < count; ++i) {
    XSQLVAR& var = da_->sqlvar[i];
    std::size_t bytes = static_cast<unsigned short>(var.sqllen);
    if ((var.sqltype & ~1) == SQL_VARYING) bytes += 2;
    data_[i].assign(bytes / 8 + 1, 0);
    var.sqldata = reinterpret_cast<ISC_SCHAR*>(data_[i].data());
    // Every column gets an indicator, so NULL is always reported.
    var.sqltype |= 1;
    var.sqlind = &indicators_[i];
  }
}

}  // namespace client
}  // namespace ibx
