#ifndef IBX_TIBSQL_H_
#define IBX_TIBSQL_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "TComponent.h"
#include "TIBXSQLVAR.h"
#include "TStrings.h"

namespace ibx {

class TIBDatabase;
class TIBTransaction;

// One SQL statement with a forward-only result. Several statements may hold
// open results on one transaction at a time. The statement handle is
// allocated on first execution and freed when the statement is released or
// its database goes away. A statement that owns its database and
// transaction (TComponent::Own) releases, after its own handle, the
// transaction first and the connection after it. The destructor never
// throws.
class TIBSQL : public TComponent {
 public:
  TIBSQL();
  ~TIBSQL() override;

  // Neither is owned through these links; both must outlive the statement
  // or release it from themselves first.
  void SetDatabase(TIBDatabase* database);
  TIBDatabase* Database() const { return database_; }
  void SetTransaction(TIBTransaction* transaction);
  TIBTransaction* Transaction() const { return transaction_; }

  // The statement text, sent as its lines each followed by a line break.
  // "?" marks a parameter.
  TStrings SQL;
  // Execution of a select positions on its first row.
  bool GoToFirstRecordOnExecute = true;

  // Parameter values for the next execution, by 0-based position of "?".
  void SetParam(std::size_t index, const std::string& value);
  void SetParam(std::size_t index, std::int64_t value);
  void SetParamNull(std::size_t index);
  void ClearParams();

  // Prepares the text (again only when it changed), binds the parameters
  // and executes in the transaction. A select opens its result and, with
  // GoToFirstRecordOnExecute, fetches the first row; any other statement
  // runs at once and commits nothing. An open result is closed first.
  // Throws EIBError when the database or transaction is missing or not
  // active, when the parameters do not match the text, or with the
  // server's message.
  void ExecQuery();
  // Runs the text once in the transaction, in one exchange with the server
  // and without preparing it: for a statement that takes no parameters and
  // gives no rows, such as DDL that runs only once. An open result is closed
  // first; what the handle has prepared stays prepared. The text must not
  // start or end a transaction. Throws EIBError as ExecQuery does, and when
  // parameters are set.
  void ExecImmediate();
  // True when the result has no current row (also before execution).
  bool Eof() const;
  // Fetches the next row; sets Eof at the end. Throws EIBError on failure.
  void Next();
  // Closes an open result; the statement stays prepared.
  void Close();
  bool Open() const;

  // Column `index` of the current row. Throws EIBError when there is no
  // current row or no such column.
  TIBXSQLVAR Fields(std::size_t index) const;
  std::size_t FieldCount() const;

 private:
  friend class TIBDatabase;
  friend class TIBTransaction;

  struct Impl;

  // Throws EIBError unless the database is connected and the transaction
  // active.
  void CheckLinks() const;
  void CloseNoThrow() noexcept;
  void FreeHandle() noexcept;
  void DatabaseGone() noexcept;
  void TransactionGone() noexcept;

  TIBDatabase* database_ = nullptr;
  TIBTransaction* transaction_ = nullptr;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ibx

#endif  // IBX_TIBSQL_H_
