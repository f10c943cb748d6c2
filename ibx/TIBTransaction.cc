#include "TIBTransaction.h"

#include <algorithm>

#include "EIBError.h"
#include "TIBDatabase.h"
#include "TIBSQL.h"
#include "client_api.h"

namespace ibx {

TIBTransaction::TIBTransaction() { client::Api(); }

TIBTransaction::~TIBTransaction() {
  ReleaseOwned();
  EndOnRelease();
  for (TIBSQL* statement : statements_) statement->TransactionGone();
  statements_.clear();
  if (database_ != nullptr) database_->Detach(this);
}

void TIBTransaction::SetDefaultDatabase(TIBDatabase* database) {
  if (database == database_) return;
  if (InTransaction()) throw EIBError("Transaction is active");
  if (database_ != nullptr) database_->Detach(this);
  database_ = database;
  if (database_ != nullptr) database_->Attach(this);
}

void TIBTransaction::StartTransaction() {
  if (InTransaction()) throw EIBError("Transaction is already active");
  if (database_ == nullptr) throw EIBError("Database not assigned");
  if (!database_->Connected()) throw EIBError("Database not connected");
  const client::ClientApi& api = client::Api();
  ISC_STATUS_ARRAY status;
  isc_tr_handle handle = 0;
  // The client library's transaction existence block for one database. No
  // transaction parameters: the server's default behaviour applies.
  struct {
    isc_db_handle* database;
    long tpb_length;
    char* tpb;
  } block = {&database_->handle_, 0, nullptr};
  api.start_multiple(status, &handle, 1, &block);
  client::Check(status);
  handle_ = handle;
}

void TIBTransaction::CheckActive() const {
  if (!InTransaction()) throw EIBError("Transaction is not active");
}

void TIBTransaction::Commit() {
  CheckActive();
  CloseResults();
  ISC_STATUS_ARRAY status;
  client::Api().commit_transaction(status, &handle_);
  client::Check(status);
  handle_ = 0;
}

void TIBTransaction::CommitRetaining() {
  CheckActive();
  ISC_STATUS_ARRAY status;
  client::Api().commit_retaining(status, &handle_);
  client::Check(status);
}

void TIBTransaction::Rollback() {
  CheckActive();
  CloseResults();
  ISC_STATUS_ARRAY status;
  client::Api().rollback_transaction(status, &handle_);
  client::Check(status);
  handle_ = 0;
}

void TIBTransaction::CloseResults() noexcept {
  for (TIBSQL* statement : statements_) statement->CloseNoThrow();
}

void TIBTransaction::EndOnRelease() noexcept {
  if (!InTransaction()) return;
  bool commit = DefaultAction == TACommit || DefaultAction == TACommitRetaining;
  if (commit) {
    try {
      Commit();
      return;
    } catch (...) {
      // The work cannot be kept: roll it back below.
    }
  }
  try {
    Rollback();
  } catch (...) {
    // Nothing more can be done for this transaction; give up its handle.
    handle_ = 0;
  }
}

void TIBTransaction::DatabaseGone() noexcept {
  handle_ = 0;
  database_ = nullptr;
}

void TIBTransaction::Attach(TIBSQL* statement) { statements_.push_back(statement); }

void TIBTransaction::Detach(TIBSQL* statement) {
  statements_.erase(std::remove(statements_.begin(), statements_.end(), statement),
                    statements_.end());
}

}  // namespace ibx
