#include "TIBTransaction.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "EIBError.h"
#include "TIBDatabase.h"
#include "TIBSQL.h"
#include "client_api.h"

namespace ibx {

namespace {

std::string BuildParameterBuffer(const TStrings& params) {
  if (params.Count() == 0) return std::string();
  static const struct {
    const char* name;
    char tag;
  } kFlags[] = {{"concurrency", isc_tpb_concurrency},
                {"consistency", isc_tpb_consistency},
                {"read_committed", isc_tpb_read_committed},
                {"rec_version", isc_tpb_rec_version},
                {"no_rec_version", isc_tpb_no_rec_version},
                {"wait", isc_tpb_wait},
                {"nowait", isc_tpb_nowait},
                {"read", isc_tpb_read},
                {"write", isc_tpb_write}};
  std::string tpb(1, static_cast<char>(isc_tpb_version3));
  for (const std::string& line : params.Lines()) {
    std::size_t eq = line.find('=');
    std::string name = line.substr(0, eq);
    bool known = false;
    for (const auto& flag : kFlags) {
      if (eq == std::string::npos && name == flag.name) {
        tpb += flag.tag;
        known = true;
      }
    }
    if (!known && name == "lock_timeout" && eq != std::string::npos) {
      std::string value = line.substr(eq + 1);
      char* end = nullptr;
      long seconds = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || seconds < 0) {
        throw EIBError("Invalid transaction parameter: " + line);
      }
      tpb += static_cast<char>(isc_tpb_lock_timeout);
      tpb += static_cast<char>(4);
      for (int i = 0; i < 4; ++i) tpb += static_cast<char>((seconds >> (8 * i)) & 0xff);
      known = true;
    }
    if (!known) throw EIBError("Invalid transaction parameter: " + line);
  }
  return tpb;
}

}  // namespace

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
  std::string tpb = BuildParameterBuffer(Params);
  // The client library's transaction existence block for one database.
  // Without parameters the server's default behaviour applies.
  struct {
    isc_db_handle* database;
    long tpb_length;
    char* tpb;
  } block = {&database_->handle_, static_cast<long>(tpb.size()),
             tpb.empty() ? nullptr : &tpb[0]};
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
  try {
    client::Check(status);
  } catch (const EIBError&) {
    EndFailedCommit();
    throw;
  }
  handle_ = 0;
}

void TIBTransaction::Prepare() {
  CheckActive();
  CloseResults();
  ISC_STATUS_ARRAY status;
  client::Api().prepare_transaction(status, &handle_);
  client::Check(status);
}

long long TIBTransaction::TransactionID() const {
  CheckActive();
  const client::ClientApi& api = client::Api();
  ISC_STATUS_ARRAY status;
  char item = isc_info_tra_id;
  char buffer[32] = {};
  isc_tr_handle handle = handle_;
  api.transaction_info(status, &handle, 1, &item, sizeof buffer, buffer);
  client::Check(status);
  return client::InfoInteger(buffer, sizeof buffer, item, "the transaction's number");
}

void TIBTransaction::CommitRetaining() {
  CheckActive();
  ISC_STATUS_ARRAY status;
  client::Api().commit_retaining(status, &handle_);
  try {
    client::Check(status);
  } catch (const EIBError&) {
    EndFailedCommit();
    throw;
  }
}

void TIBTransaction::EndFailedCommit() noexcept {
  // Work that the server refused to commit must not be committed later,
  // once what refused it (another attachment's lock) has gone: it is rolled
  // back now, and the refusal is all the caller learns.
  try {
    Rollback();
  } catch (...) {
    // The server cannot be reached; it rolls back a transaction whose
    // connection is gone. The handle is given up either way.
  }
  handle_ = 0;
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
