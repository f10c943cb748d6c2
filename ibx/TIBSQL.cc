#include "TIBSQL.h"

#include <algorithm>

#include "EIBError.h"
#include "TIBDatabase.h"
#include "TIBTransaction.h"
#include "client_api.h"
#include "sqlda.h"

namespace ibx {

struct TIBSQL::Impl {
  struct Param {
    enum Kind { kUnset, kText, kInteger, kNull } kind = kUnset;
    std::string text;
    std::int64_t integer = 0;
  };

  isc_stmt_handle handle = 0;
  bool prepared = false;
  std::string prepared_text;
  int statement_type = 0;
  client::SqlDa out;
  client::SqlDa in;
  std::vector<short> in_indicators;
  std::vector<std::string> null_buffers;
  std::vector<Param> params;
  bool open = false;
  bool has_row = false;

  bool IsSelect() const {
    return statement_type == isc_info_sql_stmt_select ||
           statement_type == isc_info_sql_stmt_select_for_upd;
  }
};

namespace {

int StatementType(isc_stmt_handle* handle) {
  const client::ClientApi& api = client::Api();
  ISC_STATUS_ARRAY status;
  char item = isc_info_sql_stmt_type;
  char buffer[16] = {};
  api.dsql_sql_info(status, handle, 1, &item, sizeof buffer, buffer);
  client::Check(status);
  if (buffer[0] != isc_info_sql_stmt_type) return 0;
  short length = static_cast<short>(api.vax_integer(buffer + 1, 2));
  return static_cast<int>(api.vax_integer(buffer + 3, length));
}

}  // namespace

TIBSQL::TIBSQL() : impl_(new Impl) { client::Api(); }

TIBSQL::~TIBSQL() {
  CloseNoThrow();
  FreeHandle();
  if (transaction_ != nullptr) transaction_->Detach(this);
  if (database_ != nullptr) database_->Detach(this);
  transaction_ = nullptr;
  database_ = nullptr;
  // The owned components (transaction, then connection) go after this body.
}

void TIBSQL::SetDatabase(TIBDatabase* database) {
  if (database == database_) return;
  CloseNoThrow();
  FreeHandle();
  if (database_ != nullptr) database_->Detach(this);
  database_ = database;
  if (database_ != nullptr) database_->Attach(this);
}

void TIBSQL::SetTransaction(TIBTransaction* transaction) {
  if (transaction == transaction_) return;
  CloseNoThrow();
  if (transaction_ != nullptr) transaction_->Detach(this);
  transaction_ = transaction;
  if (transaction_ != nullptr) transaction_->Attach(this);
}

void TIBSQL::SetParam(std::size_t index, const std::string& value) {
  if (impl_->params.size() <= index) impl_->params.resize(index + 1);
  impl_->params[index].kind = Impl::Param::kText;
  impl_->params[index].text = value;
}

void TIBSQL::SetParam(std::size_t index, std::int64_t value) {
  if (impl_->params.size() <= index) impl_->params.resize(index + 1);
  impl_->params[index].kind = Impl::Param::kInteger;
  impl_->params[index].integer = value;
}

void TIBSQL::SetParamNull(std::size_t index) {
  if (impl_->params.size() <= index) impl_->params.resize(index + 1);
  impl_->params[index].kind = Impl::Param::kNull;
}

void TIBSQL::ClearParams() { impl_->params.clear(); }

void TIBSQL::CheckLinks() const {
  if (database_ == nullptr) throw EIBError("Database not assigned");
  if (!database_->Connected()) throw EIBError("Database not connected");
  if (transaction_ == nullptr) throw EIBError("Transaction not assigned");
  if (!transaction_->InTransaction()) throw EIBError("Transaction is not active");
}

void TIBSQL::ExecImmediate() {
  CheckLinks();
  Close();
  if (!impl_->params.empty()) {
    throw EIBError("Statement expects 0 parameters, " +
                   std::to_string(impl_->params.size()) + " given");
  }
  const std::string text = SQL.Text();
  // A text longer than a length field can say is passed null-terminated.
  unsigned short length =
      text.size() > 0xffff ? 0 : static_cast<unsigned short>(text.size());
  ISC_STATUS_ARRAY status;
  client::Api().dsql_execute_immediate(
      status, &database_->handle_, &transaction_->handle_, length, text.c_str(),
      static_cast<unsigned short>(database_->SQLDialect), nullptr);
  client::Check(status);
}

void TIBSQL::ExecQuery() {
  CheckLinks();
  Close();

  const client::ClientApi& api = client::Api();
  ISC_STATUS_ARRAY status;
  Impl& s = *impl_;
  std::string text = SQL.Text();
  if (!s.prepared || text != s.prepared_text) {
    s.prepared = false;
    if (s.handle == 0) {
      api.dsql_allocate_statement(status, &database_->handle_, &s.handle);
      client::Check(status);
    }
    s.out.Resize(16);
    // A text longer than a length field can say is passed null-terminated.
    unsigned short length =
        text.size() > 0xffff ? 0 : static_cast<unsigned short>(text.size());
    api.dsql_prepare(status, &transaction_->handle_, &s.handle, length,
                     text.c_str(), static_cast<unsigned short>(database_->SQLDialect),
                     s.out.get());
    client::Check(status);
    if (s.out.TooSmall()) {
      s.out.Resize(s.out.Count());
      api.dsql_describe(status, &s.handle, SQLDA_VERSION1, s.out.get());
      client::Check(status);
    }
    s.out.AllocateBuffers();
    s.in.Resize(16);
    api.dsql_describe_bind(status, &s.handle, SQLDA_VERSION1, s.in.get());
    client::Check(status);
    if (s.in.TooSmall()) {
      s.in.Resize(s.in.Count());
      api.dsql_describe_bind(status, &s.handle, SQLDA_VERSION1, s.in.get());
      client::Check(status);
    }
    s.statement_type = StatementType(&s.handle);
    s.prepared_text = text;
    s.prepared = true;
  }

  // Bind the parameters, each with a type of its own value: the server
  // converts it to the type it described.
  int expected = s.in.Count();
  if (static_cast<int>(s.params.size()) != expected) {
    throw EIBError("Statement expects " + std::to_string(expected) +
                   " parameters, " + std::to_string(s.params.size()) + " given");
  }
  s.in_indicators.assign(expected, 0);
  s.null_buffers.assign(expected, std::string());
  for (int i = 0; i < expected; ++i) {
    XSQLVAR& var = s.in.get()->sqlvar[i];
    Impl::Param& param = s.params[i];
    var.sqlind = &s.in_indicators[i];
    switch (param.kind) {
      case Impl::Param::kText:
        if (param.text.size() > 32767) {
          throw EIBError("Parameter " + std::to_string(i + 1) + " is too long");
        }
        var.sqltype = SQL_TEXT + 1;
        var.sqlsubtype = 0;
        var.sqlscale = 0;
        var.sqllen = static_cast<ISC_SHORT>(param.text.size());
        var.sqldata = const_cast<ISC_SCHAR*>(param.text.data());
        break;
      case Impl::Param::kInteger:
        var.sqltype = SQL_INT64 + 1;
        var.sqlscale = 0;
        var.sqllen = sizeof(ISC_INT64);
        var.sqldata = reinterpret_cast<ISC_SCHAR*>(&param.integer);
        break;
      case Impl::Param::kNull:
        var.sqltype |= 1;
        s.null_buffers[i].assign(static_cast<unsigned short>(var.sqllen) + 8, '\0');
        var.sqldata = &s.null_buffers[i][0];
        s.in_indicators[i] = -1;
        break;
      case Impl::Param::kUnset:
        throw EIBError("Parameter " + std::to_string(i + 1) + " has no value");
    }
  }

  XSQLDA* in = expected > 0 ? s.in.get() : nullptr;
  bool procedure = s.statement_type == isc_info_sql_stmt_exec_procedure &&
                   s.out.Count() > 0;
  api.dsql_execute2(status, &transaction_->handle_, &s.handle, SQLDA_VERSION1, in,
                    procedure ? s.out.get() : nullptr);
  client::Check(status);
  if (procedure) {
    // An executed procedure delivers its one row at once.
    s.has_row = true;
  } else if (s.IsSelect()) {
    s.open = true;
    if (GoToFirstRecordOnExecute) Next();
  }
}

bool TIBSQL::Eof() const { return !impl_->has_row; }

bool TIBSQL::Open() const { return impl_->open; }

void TIBSQL::Next() {
  Impl& s = *impl_;
  if (!s.open) throw EIBError("The result is not open");
  ISC_STATUS_ARRAY status;
  ISC_STATUS result =
      client::Api().dsql_fetch(status, &s.handle, SQLDA_VERSION1, s.out.get());
  if (result == 100) {
    s.has_row = false;
    return;
  }
  s.has_row = false;
  client::Check(status);
  s.has_row = true;
}

void TIBSQL::Close() {
  Impl& s = *impl_;
  s.has_row = false;
  if (!s.open) return;
  s.open = false;
  ISC_STATUS_ARRAY status;
  client::Api().dsql_free_statement(status, &s.handle, DSQL_close);
  client::Check(status);
}

void TIBSQL::CloseNoThrow() noexcept {
  try {
    Close();
  } catch (...) {
    // Closing on release: the result is gone either way.
  }
}

void TIBSQL::FreeHandle() noexcept {
  Impl& s = *impl_;
  s.open = false;
  s.has_row = false;
  s.prepared = false;
  if (s.handle == 0) return;
  if (database_ != nullptr && database_->Connected()) {
    ISC_STATUS_ARRAY status;
    client::Api().dsql_free_statement(status, &s.handle, DSQL_drop);
  }
  s.handle = 0;
}

void TIBSQL::DatabaseGone() noexcept {
  FreeHandle();
  database_ = nullptr;
}

void TIBSQL::TransactionGone() noexcept {
  impl_->open = false;
  impl_->has_row = false;
  transaction_ = nullptr;
}

TIBXSQLVAR TIBSQL::Fields(std::size_t index) const {
  if (!impl_->has_row) throw EIBError("No current record");
  if (index >= FieldCount()) {
    throw EIBError("Field index " + std::to_string(index) + " out of range");
  }
  return TIBXSQLVAR(&impl_->out.get()->sqlvar[index]);
}

std::size_t TIBSQL::FieldCount() const {
  return impl_->prepared ? static_cast<std::size_t>(impl_->out.Count()) : 0;
}

}  // namespace ibx
