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

  // The number of this attachment's transaction, as the server's message
  // of a conflict with it names it ("concurrent transaction number is 26").
  // Throws the layer's error when it cannot be read.
  std::string TransactionNumber() const {
    ibx::TIBSQL row;
    row.SetDatabase(sql_->Database());
    row.SetTransaction(sql_->Transaction());
    row.SQL.Add("select current_transaction from rdb$database");
    row.ExecQuery();
    const std::string number = row.Fields(0).AsString();
    row.Close();
    return number;
  }

  // The id of the compiled statement of its query, as Firebird 5 and
  // later show it (MON$STATEMENTS.MON$COMPILED_STATEMENT_ID), read in a
  // read-only transaction of its own. Throws the layer's error when it
  // cannot be read: before Firebird 5 the column is missing.
  std::string CompiledStatementId() const {
    ibx::TIBTransaction transaction;
    transaction.Params.Add("read");
    transaction.SetDefaultDatabase(sql_->Database());
    transaction.DefaultAction = ibx::TARollback;
    transaction.StartTransaction();
    ibx::TIBSQL row;
    row.SetDatabase(sql_->Database());
    row.SetTransaction(&transaction);
    row.SQL.Add(
        "select mon$compiled_statement_id from mon$statements "
        "where mon$attachment_id = current_connection "
        "and cast(mon$sql_text as varchar(8000)) = ?");
    // The text as the layer sent it, its line end included.
    row.SetParam(0, sql_->SQL.Text());
    row.ExecQuery();
    const std::string id = row.Eof() ? std::string() : row.Fields(0).AsString();
    row.Close();
    return id;
  }

  // The line that names this attachment among those that may hold a lock
  // (see live/holders.h), from its own monitoring row, read in a read-only
  // transaction of its own, and its process id as the server has it (0
  // when it has none: an embedded attachment).
  // Throws the layer's error when the row cannot be read.
  std::string HolderLine(long long* pid) const {
    ibx::TIBTransaction transaction;
    transaction.Params.Add("read");
    transaction.SetDefaultDatabase(sql_->Database());
    transaction.DefaultAction = ibx::TARollback;
    transaction.StartTransaction();
    ibx::TIBSQL row;
    row.SetDatabase(sql_->Database());
    row.SetTransaction(&transaction);
    row.SQL.Add(
        "select mon$attachment_id, trim(mon$user), trim(mon$role), "
        "coalesce(mon$remote_address, 'unknown'), coalesce(mon$remote_process, 'unknown'), "
        "coalesce(cast(mon$remote_pid as varchar(12)), 'unknown'), "
        "cast(mon$timestamp as varchar(64)), coalesce(mon$remote_pid, 0) "
        "from mon$attachments where mon$attachment_id = current_connection");
    row.ExecQuery();
    const std::string id = row.Fields(0).AsString();
    *pid = row.Fields(7).AsInt64();
    const std::string line = "attachment " + id + ": user " + row.Fields(1).AsString() +
                             ", role " + row.Fields(2).AsString() + ", from " +
                             row.Fields(3).AsString() + ", process " +
                             row.Fields(4).AsString() + " (pid " + row.Fields(5).AsString() +
                             "), attached since " + row.Fields(6).AsString() +
                             "; to end it: delete from mon$attachments where "
                             "mon$attachment_id = " + id;
    row.Close();
    return line;
  }

 private:
  std::unique_ptr<ibx::TIBSQL> sql_;
};

}  // namespace mdprune

#endif  // MDPRUNE_DRY_RUN_OTHER_ATTACHMENT_H_
