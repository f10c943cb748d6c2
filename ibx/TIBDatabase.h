#ifndef IBX_TIBDATABASE_H_
#define IBX_TIBDATABASE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "TComponent.h"
#include "TStrings.h"

namespace ibx {

class TIBSQL;
class TIBTransaction;

// A connection to one database. Creating the first component of a process
// opens the client library: the constructor throws EIBError when it cannot
// be loaded. Releasing a connected database first ends what still uses it
// (statement handles are freed, active transactions get their release
// action) and then detaches; the destructor never throws.
class TIBDatabase : public TComponent {
 public:
  TIBDatabase();
  ~TIBDatabase() override;

  // The database to attach: a local path (embedded) or "host:path",
  // "host/port:path". Used unchanged: under a UTF-8 locale, and under the
  // C or POSIX one, it is UTF-8 and the attach says so to the server
  // (isc_dpb_utf8_filename); under another locale the client library
  // converts it from that locale's character set.
  std::string DatabaseName;
  // Connection parameters as "name=value" lines. Known names: user_name,
  // password, lc_ctype, sql_role_name, and no_db_triggers (any value: the
  // database triggers do not fire for this connection; the server allows it
  // only to the database's owner and SYSDBA and refuses the attach for
  // anyone else with isc_adm_task_denied). An unknown name fails at Open.
  TStrings Params;
  // The layer never prompts for credentials; kept for the components'
  // settings and otherwise without effect.
  bool LoginPrompt = true;
  // The client SQL dialect for attaching and preparing statements.
  int SQLDialect = 1;

  // Attaches. Does nothing when already connected. Throws EIBError
  // "Database name is missing" when DatabaseName is empty, and the client
  // library's message when the attach fails.
  void Open();
  // Ends what still uses the connection (as on release) and detaches.
  // Throws EIBError when the detach fails; the connection counts as closed
  // afterwards all the same.
  void Close();
  bool Connected() const { return handle_ != 0; }
  // The SQL dialect of the attached database (1 or 3), as the server tells
  // it. Throws EIBError when not connected or the server cannot answer.
  int DBSQLDialect() const;
  // The numbers of the database's transactions in limbo: prepared and
  // neither committed nor rolled back (those a live attachment prepared a
  // moment ago included), as gfix -list shows them. Throws EIBError when not
  // connected or the server cannot answer.
  std::vector<long long> LimboTransactions() const;
  // The version strings of the attachment's path to the database, as the
  // server tells them (isc_info_firebird_version): one for an embedded
  // engine ("LI-V3.0.11.33703 Firebird 3.0"), and through a server one for
  // each hop on the way (the engine, the server, the client's interface).
  // Throws EIBError when not connected or the server cannot answer.
  std::vector<std::string> ServerVersions() const;

  // The version of the client library the layer uses, as the library tells
  // it ("LI-V3.0.11.33703 Firebird 3.0"); "" when the library cannot be
  // loaded or does not tell it. Never throws EIBError.
  static std::string ClientVersion();

 private:
  friend class TIBBlobStream;
  friend class TIBSQL;
  friend class TIBTransaction;

  void Attach(TIBTransaction* transaction);
  void Detach(TIBTransaction* transaction);
  void Attach(TIBSQL* statement);
  void Detach(TIBSQL* statement);
  // Frees statement handles and ends active transactions.
  void EndUsers() noexcept;

  std::uint32_t handle_ = 0;
  std::vector<TIBTransaction*> transactions_;
  std::vector<TIBSQL*> statements_;
};

}  // namespace ibx

#endif  // IBX_TIBDATABASE_H_
