// The other attachments read from MON$ATTACHMENTS in a read-only transaction
// of their own, the one whose transaction a refusal names (MON$TRANSACTIONS)
// first.

#include "live/holders.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <utility>

#include "IBErrorCodes.h"
#include "TIBSQL.h"
#include "TIBTransaction.h"

namespace mdprune {
namespace {

// Every value as text, so that each engine's types (a timestamp with its
// time zone on Firebird 4 and 5) read alike.
const char kAttachments[] =
    "select a.mon$attachment_id, trim(a.mon$user), trim(a.mon$role), "
    "a.mon$remote_address, a.mon$remote_process, a.mon$remote_pid, "
    "cast(a.mon$timestamp as varchar(64)) "
    "from mon$attachments a "
    "where a.mon$attachment_id <> current_connection and a.mon$system_flag = 0 "
    "order by a.mon$attachment_id";

// The attachment of a transaction, in the snapshot of the attachments.
const char kTransactionAttachment[] =
    "select t.mon$attachment_id from mon$transactions t where t.mon$transaction_id = ?";

std::string Text(ibx::TIBSQL& sql, std::size_t field) {
  if (sql.Fields(field).IsNull()) return "unknown";
  const std::string text = sql.Fields(field).AsString();
  return text.empty() ? "unknown" : text;
}

}  // namespace

bool IsLockRefusal(const ibx::EIBError& error) {
  return error.HasErrorCode(ibx::codes::obj_in_use) ||
         error.HasErrorCode(ibx::codes::lock_conflict) ||
         error.HasErrorCode(ibx::codes::lock_timeout) ||
         error.HasErrorCode(ibx::codes::update_conflict);
}

std::string NamedTransaction(const ibx::EIBError& error) {
  const std::vector<std::string> arguments =
      error.Arguments(ibx::codes::concurrent_transaction);
  if (arguments.size() != 1 || arguments[0].empty() || arguments[0].size() > 18 ||
      arguments[0].find_first_not_of("0123456789") != std::string::npos) {
    return std::string();
  }
  return arguments[0];
}

std::vector<std::string> HolderLines(ibx::TIBDatabase& database, const std::string& heading,
                                     bool when_none) {
  HolderQuery query;
  query.heading = heading;
  query.when_none = when_none;
  return HolderLines(database, query);
}

std::vector<std::string> HolderLines(ibx::TIBDatabase& database, const HolderQuery& query) {
  std::vector<std::string> lines;
  try {
    // A monitoring snapshot lasts as long as the transaction that took it:
    // the run's own would show the attachments as they were when it first
    // looked, and must not be touched by the look.
    ibx::TIBTransaction transaction;
    transaction.Params.Add("read");
    transaction.Params.Add("concurrency");
    transaction.Params.Add("nowait");
    transaction.SetDefaultDatabase(&database);
    transaction.DefaultAction = ibx::TARollback;
    transaction.StartTransaction();
    ibx::TIBSQL sql;
    sql.SetDatabase(&database);
    sql.SetTransaction(&transaction);
    sql.SQL.Add(kAttachments);
    // Each attachment's id and line, told once its statements are known.
    std::vector<std::pair<std::string, std::string>> attachments;
    for (sql.ExecQuery(); !sql.Eof(); sql.Next()) {
      const std::string id = sql.Fields(0).AsString();
      attachments.emplace_back(
          id, "attachment " + id + ": user " + Text(sql, 1) + ", role " + Text(sql, 2) +
                  ", from " + Text(sql, 3) + ", process " + Text(sql, 4) + " (pid " +
                  Text(sql, 5) + "), attached since " + Text(sql, 6) +
                  "; to end it: delete from mon$attachments where mon$attachment_id = " + id);
    }
    sql.Close();
    // The attachment of the transaction that the server names, if it is
    // one of those listed, first.
    std::string holder;
    if (!query.named_transaction.empty() && !attachments.empty()) {
      std::string id;
      try {
        ibx::TIBSQL owner;
        owner.SetDatabase(&database);
        owner.SetTransaction(&transaction);
        owner.SQL.Add(kTransactionAttachment);
        owner.SetParam(0, static_cast<std::int64_t>(std::stoll(query.named_transaction)));
        owner.ExecQuery();
        if (!owner.Eof()) id = owner.Fields(0).AsString();
        owner.Close();
      } catch (const std::exception&) {
        // The attachments are known all the same: they are listed as when
        // the transaction is not visible, none of them named.
      }
      const auto found =
          std::find_if(attachments.begin(), attachments.end(),
                       [&id](const std::pair<std::string, std::string>& attachment) {
                         return attachment.first == id;
                       });
      if (found != attachments.end()) {
        holder = id;
        std::rotate(attachments.begin(), found, found + 1);
      }
    }
    std::map<std::string, std::vector<std::string>> compiled;
    bool listed = false;
    std::string unread;
    if (!attachments.empty()) {
      try {
        listed = ReadCompiledStatements(database, transaction, query.objects,
                                        database.SQLDialect, &compiled);
      } catch (const std::exception& e) {
        unread = std::string("the compiled statements cannot be read: ") + e.what();
      }
    }
    std::size_t left_out = 0;
    for (const auto& attachment : attachments) {
      const auto found = compiled.find(attachment.first);
      const bool holds = !holder.empty() && attachment.first == holder;
      if (listed && query.only_compiled && found == compiled.end() && !holds) {
        ++left_out;
        continue;
      }
      if (lines.empty()) lines.push_back(query.heading);
      lines.push_back(attachment.second);
      if (holds) {
        lines.push_back("  holds transaction " + query.named_transaction +
                        ", which the server names");
      }
      if (found != compiled.end()) {
        lines.insert(lines.end(), found->second.begin(), found->second.end());
      }
    }
    if (left_out != 0) {
      if (lines.empty()) lines.push_back(query.heading);
      lines.push_back(left_out == 1
                          ? "1 other attachment left out: it has none of the run's objects "
                            "compiled"
                          : std::to_string(left_out) +
                                " other attachments left out: none has one of the run's "
                                "objects compiled");
    }
    if (!unread.empty()) lines.push_back(unread);
    if (lines.empty() && query.when_none) {
      ibx::TIBSQL user;
      user.SetDatabase(&database);
      user.SetTransaction(&transaction);
      user.SQL.Add("select trim(current_user) from rdb$database");
      user.ExecQuery();
      const std::string name = user.Eof() ? std::string() : user.Fields(0).AsString();
      user.Close();
      lines.push_back(name == "SYSDBA"
                          ? "no other attachment is attached now"
                          : "no other attachment is visible to " + name +
                                ": a user who is not SYSDBA, the database's owner or "
                                "RDB$ADMIN sees only his own attachments");
    }
    transaction.Rollback();
  } catch (const std::exception& e) {
    // What was read stays: the failure is told after it.
    lines.push_back(std::string("the attachments that may hold it cannot be read: ") +
                    e.what());
  }
  return lines;
}

}  // namespace mdprune
