#ifndef IBX_TEST_CONNECTION_H_
#define IBX_TEST_CONNECTION_H_

// For the layer's tests: a connection set as the tools build it.

#include <memory>
#include <string>

#include "TIBDatabase.h"
#include "TIBSQL.h"
#include "TIBTransaction.h"

namespace ibx {

// A statement without owner that owns its connection and transaction,
// attached to `database` and with its transaction started.
struct TestConnection {
  std::unique_ptr<TIBSQL> sql;
  TIBDatabase* database = nullptr;
  TIBTransaction* transaction = nullptr;

  explicit TestConnection(const std::string& name, const std::string& user = "",
                          const std::string& password = "", bool start = true) {
    sql = std::make_unique<TIBSQL>();
    database = &sql->CreateOwned<TIBDatabase>();
    sql->SetDatabase(database);
    database->DatabaseName = name;
    database->LoginPrompt = false;
    database->Params.SetValue("user_name", user);
    database->Params.SetValue("password", password);
    transaction = &sql->CreateOwned<TIBTransaction>();
    sql->SetTransaction(transaction);
    transaction->SetDefaultDatabase(database);
    if (start) {
      database->Open();
      transaction->StartTransaction();
    }
  }

  // A further statement on the same connection and transaction.
  std::unique_ptr<TIBSQL> Statement(const std::string& text) const {
    auto statement = std::make_unique<TIBSQL>();
    statement->SetDatabase(database);
    statement->SetTransaction(transaction);
    statement->SQL.Add(text);
    return statement;
  }
};

}  // namespace ibx

#endif  // IBX_TEST_CONNECTION_H_
