#include "run.h"

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "EIBError.h"
#include "IBErrorCodes.h"
#include "TIBDatabase.h"
#include "TIBSQL.h"
#include "TIBTransaction.h"
#include "commit_trigger.h"
#include "console.h"
#include "default_password.h"
#include "index_query.h"
#include "usage.h"

namespace selstat {
namespace {

// The line after the server's refusal of -nodbtriggers.
const char kNoDbTriggersRefused[] =
    "-nodbtriggers: only the database's owner and SYSDBA may connect without the "
    "database triggers; nothing was changed";

// Attaches. The database triggers fire for the run, as for any connection
// (an ON CONNECT trigger, an ON TRANSACTION COMMIT trigger, a BEFORE ALTER
// INDEX trigger, which SET STATISTICS fires), unless -nodbtriggers asks to
// leave them out, which the server allows only to the database's owner and
// SYSDBA. Anyone else who asks is refused: the run ends before it changes
// anything rather than run the triggers he asked not to run.
void Attach(ibx::TIBDatabase& database, bool no_db_triggers) {
  if (no_db_triggers) database.Params.SetValue("no_db_triggers", "1");
  try {
    database.Open();
  } catch (const ibx::EIBError& error) {
    if (!no_db_triggers || !error.HasErrorCode(ibx::codes::adm_task_denied)) throw;
    std::vector<std::string> lines = error.Lines();
    lines.emplace_back(kNoDbTriggersRefused);
    throw MessageLinesError(std::move(lines));
  }
}

// Attaches, recomputes the statistics of the selected indices and commits.
// Whatever it creates is released before an error leaves it: the statement
// component last, and with it the transaction (committed when still active)
// and then the connection.
void UpdateStatistics(const Settings& settings, const std::string& password,
                      Console& console) {
  auto sql = std::make_unique<ibx::TIBSQL>();
  std::vector<std::string> index_names;

  ibx::TIBDatabase& database = sql->CreateOwned<ibx::TIBDatabase>();
  sql->SetDatabase(&database);
  database.DatabaseName = settings.DatabaseName;
  database.LoginPrompt = false;
  database.Params.SetValue("user_name", settings.UserName);
  database.Params.SetValue("password", password);
  ibx::TIBTransaction& transaction = sql->CreateOwned<ibx::TIBTransaction>();
  sql->SetTransaction(&transaction);
  transaction.Params.Add("lock_timeout=" + std::to_string(settings.LockTimeoutSeconds));
  transaction.SetDefaultDatabase(&database);

  BuildIndexQuery(settings, sql->SQL);

  console.WriteLine("selstat: connecting database " + database.DatabaseName);
  Attach(database, settings.NoDbTriggers);
  // On a dialect-3 database the statements are prepared in dialect 3 and
  // name each index as a quoted identifier, so that any name is sent as
  // exactly that name. On dialect 1 there are no quoted identifiers: the
  // names go in as they are. The index query means the same in both.
  const bool quoted_names = database.DBSQLDialect() == 3;
  if (quoted_names) database.SQLDialect = 3;
  transaction.StartTransaction();

  console.WriteLine("selstat: fetch out index names");
  sql->ExecQuery();
  while (!sql->Eof()) {
    // Kept as delivered, padding included: the progress line shows the name
    // as the catalog holds it.
    index_names.push_back(sql->Fields(0).AsString());
    sql->Next();
  }
  // The one statement component runs each statistics statement next, so
  // the query must be done with first.
  sql->Close();

  console.WriteLine("selstat: updating indices");
  const std::size_t count = index_names.size();
  for (std::size_t i = 0; i < count; ++i) {
    console.WriteLine("selstat: updating index " + index_names[i]);
    sql->SQL.Clear();
    sql->SQL.Add(quoted_names ? QuotedStatisticsStatement(index_names[i])
                              : StatisticsStatement(index_names[i]));
    sql->ExecQuery();
    sql->Close();
    if (settings.CommitEach) {
      console.WriteLine("selstat: commit retaining");
      Commit(transaction, true);
    }
  }

  console.WriteLine("selstat: commit");
  Commit(transaction, false);
}

}  // namespace

int Run(const Settings& settings, std::ostream& out) {
  Console console(out);
  try {
    if (settings.NoArguments) {
      WriteUsage(console);
      return 1;
    }
    if (!settings.ScanError.empty()) throw std::runtime_error(settings.ScanError);
    // The file is consulted only when needed, so a DBA who gives -password
    // is never stopped by a faulty installation setting.
    const std::string password = settings.Password
                                     ? *settings.Password
                                     : ReadDefaultPassword(settings.PasswordFile);
    UpdateStatistics(settings, password, console);
  } catch (const std::exception& error) {
    // The connection set is already released here, by the unwinding of
    // UpdateStatistics: what was committed on release is in the database
    // before the message appears. When the error is that the console cannot
    // be written, the message may fail too; the exit code still tells.
    console.TryWriteMessage(error);
    return 2;
  } catch (...) {
    console.TryWriteLine("unexpected error");
    return 2;
  }
  return 0;
}

}  // namespace selstat
