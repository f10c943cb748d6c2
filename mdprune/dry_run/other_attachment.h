// For mdprune's tests: another attachment of the same process, holding a
// statement open in its own transaction.

#ifndef MDPRUNE_DRY_RUN_OTHER_ATTACHMENT_H_
#define MDPRUNE_DRY_RUN_OTHER_ATTACHMENT_H_

#include <memory>
#include <string>

#include "TIBDatabase.h"
#include "TIBSQL.h"
#include "TIBTransaction.h"

namespace mdprune {

// Attaches to `db` (with `user` and `password` unless they are empty),
// starts a transaction and executes `query`, holding its result until the
// object is released, which commits the transaction and detaches. Throws
// the layer's error when any of it fails.
class OtherAttachment {
 public:
  OtherAttachment(const std::string& db, const std::string& user,
                  const std::string& password, const std::string& query) {
    sql_ = std::make_unique<ibx::TIBSQL>();
    ibx::TIBDatabase& database = sql_->CreateOwned<ibx::TIBDatabase>();
    sql_->SetDatabase(&database);
    database.DatabaseName = db;
    if (!user.empty()) database.Params.SetValue("user_name", user);
    if (!password.empty()) database.Params.SetValue("password", password);
    ibx::TIBTransaction& transaction = sql_->CreateOwned<ibx::TIBTransaction>();
    sql_->SetTransaction(&transaction);
    transaction.SetDefaultDatabase(&database);
    database.Open();
    transaction.StartTransaction();
    sql_->SQL.Add(query);
    sql_->ExecQuery();
  }

 private:
  std::unique_ptr<ibx::TIBSQL> sql_;
};

}  // namespace mdprune

#endif  // MDPRUNE_DRY_RUN_OTHER_ATTACHMENT_H_
