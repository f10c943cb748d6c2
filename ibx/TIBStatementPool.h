#ifndef IBX_TIBSTATEMENTPOOL_H_
#define IBX_TIBSTATEMENTPOOL_H_

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "TComponent.h"

namespace ibx {

class TIBDatabase;
class TIBSQL;
class TIBTransaction;

// Statements kept prepared for texts that run many times on one connection
// and transaction, such as catalog queries that take a name as a parameter:
// a statement is prepared on its first execution and then only executed
// again with new parameters. Take() lends a statement for a text: one given
// back before (still prepared) when there is one, otherwise a new one. While
// a statement is on loan, a further Take() of the same text lends another
// one, so a call in progress keeps its open result while the calls nested in
// it run the same query. The pool owns every statement it made, lent or not;
// they are released with it (their handles freed), so every loan must end
// before the pool is released. The destructor never throws.
class TIBStatementPool : public TComponent {
 public:
  // A statement on loan. Ending the loan closes the statement's result
  // (a failure to close is swallowed: the result is gone either way),
  // clears its parameters and gives it back to the pool.
  class Loan {
   public:
    Loan(Loan&& other) noexcept;
    Loan(const Loan&) = delete;
    Loan& operator=(const Loan&) = delete;
    Loan& operator=(Loan&&) = delete;
    ~Loan();

    TIBSQL& operator*() const { return *statement_; }
    TIBSQL* operator->() const { return statement_; }

   private:
    friend class TIBStatementPool;
    Loan(std::vector<TIBSQL*>& free_list, TIBSQL* statement)
        : free_list_(&free_list), statement_(statement) {}

    std::vector<TIBSQL*>* free_list_;
    TIBSQL* statement_;
  };

  // Neither is owned; both must outlive the pool. The statements run on
  // this connection and transaction.
  TIBStatementPool(TIBDatabase* database, TIBTransaction* transaction);
  ~TIBStatementPool() override;

  // A statement whose SQL is `text` (one line), for as long as the loan
  // lasts. Set its parameters and execute it as any statement.
  Loan Take(const std::string& text);

  // How many statements the pool has made, on loan or not.
  std::size_t Count() const { return statements_.size(); }

 private:
  // The statements of one text: those not on loan, and how many were made.
  struct Slot {
    std::vector<TIBSQL*> free;
    std::size_t made = 0;
  };

  TIBDatabase* database_;
  TIBTransaction* transaction_;
  std::vector<std::unique_ptr<TIBSQL>> statements_;
  // By text; a node-based map, so a loan's free list stays where it is.
  std::unordered_map<std::string, Slot> free_;
};

}  // namespace ibx

#endif  // IBX_TIBSTATEMENTPOOL_H_
