#include "TIBStatementPool.h"

#include <utility>

#include "TIBSQL.h"

namespace ibx {

TIBStatementPool::Loan::Loan(Loan&& other) noexcept
    : free_list_(other.free_list_), statement_(other.statement_) {
  other.free_list_ = nullptr;
  other.statement_ = nullptr;
}

TIBStatementPool::Loan::~Loan() {
  if (statement_ == nullptr) return;
  try {
    statement_->Close();
  } catch (...) {
    // The result is gone either way; the statement stays prepared.
  }
  statement_->ClearParams();
  // Room for it was reserved when it was lent, so this cannot throw.
  free_list_->push_back(statement_);
}

TIBStatementPool::TIBStatementPool(TIBDatabase* database, TIBTransaction* transaction)
    : database_(database), transaction_(transaction) {}

TIBStatementPool::~TIBStatementPool() {
  free_.clear();
  statements_.clear();
}

TIBStatementPool::Loan TIBStatementPool::Take(const std::string& text) {
  Slot& slot = free_[text];
  if (!slot.free.empty()) {
    TIBSQL* statement = slot.free.back();
    slot.free.pop_back();
    return Loan(slot.free, statement);
  }
  auto statement = std::make_unique<TIBSQL>();
  statement->SetDatabase(database_);
  statement->SetTransaction(transaction_);
  statement->SQL.Add(text);
  // Every statement of this text may be given back at once; room for all of
  // them keeps the giving back free of allocation, and so of exceptions.
  slot.free.reserve(slot.made + 1);
  statements_.push_back(std::move(statement));
  ++slot.made;
  return Loan(slot.free, statements_.back().get());
}

}  // namespace ibx
