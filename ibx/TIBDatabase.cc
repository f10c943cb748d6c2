#include "TIBDatabase.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <type_traits>

#include "EIBError.h"
#include "TIBSQL.h"
#include "TIBTransaction.h"
#include "client_api.h"
#include "utf8_file_names.h"

namespace ibx {
namespace {

static_assert(std::is_same<isc_db_handle, std::uint32_t>::value,
              "handles are kept as 32-bit values");

// Appends one clumplet of a version 1 parameter buffer.
void AddParameter(std::string& dpb, char tag, const std::string& name,
                  const std::string& value) {
  if (value.size() > 255) {
    throw EIBError("Database parameter " + name + " is too long");
  }
  dpb += tag;
  dpb += static_cast<char>(value.size());
  dpb += value;
}

std::string BuildParameterBuffer(const TStrings& params, int dialect, bool utf8_names) {
  std::string dpb(1, static_cast<char>(isc_dpb_version1));
  if (utf8_names) {
    // The file name goes as it was given, said to be UTF-8 (Firebird 2.5
    // on), and so are the parameters' values below.
    dpb += static_cast<char>(isc_dpb_utf8_filename);
    dpb += static_cast<char>(0);
  }
  for (const std::string& line : params.Lines()) {
    std::size_t eq = line.find('=');
    std::string name = line.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : line.substr(eq + 1);
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (value.empty()) continue;
    if (lower == "user_name") {
      AddParameter(dpb, isc_dpb_user_name, name, value);
    } else if (lower == "password") {
      AddParameter(dpb, isc_dpb_password, name, value);
    } else if (lower == "lc_ctype") {
      AddParameter(dpb, isc_dpb_lc_ctype, name, value);
    } else if (lower == "sql_role_name") {
      AddParameter(dpb, isc_dpb_sql_role_name, name, value);
    } else if (lower == "no_db_triggers") {
      AddParameter(dpb, isc_dpb_no_db_triggers, name, std::string(1, '\1'));
    } else {
      throw EIBError("Unknown database parameter: " + name);
    }
  }
  dpb += static_cast<char>(isc_dpb_sql_dialect);
  dpb += static_cast<char>(4);
  for (int i = 0; i < 4; ++i) dpb += static_cast<char>((dialect >> (8 * i)) & 0xff);
  return dpb;
}

template <typename T>
void Remove(std::vector<T*>& list, T* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

TIBDatabase::TIBDatabase() { client::Api(); }

TIBDatabase::~TIBDatabase() {
  ReleaseOwned();
  try {
    Close();
  } catch (...) {
    // A destructor reports nothing; the handle is given up either way.
  }
  for (TIBTransaction* transaction : transactions_) transaction->DatabaseGone();
  for (TIBSQL* statement : statements_) statement->DatabaseGone();
}

void TIBDatabase::Open() {
  if (Connected()) return;
  if (DatabaseName.empty()) throw EIBError("Database name is missing");
  if (DatabaseName.size() > 32767) throw EIBError("Database name is too long");
  // Under the C locale the name is taken as UTF-8 (see Utf8FileNames);
  // under another locale the library converts it from the locale's
  // character set itself.
  Utf8FileNames names;
  std::string dpb = BuildParameterBuffer(Params, SQLDialect, names.NamesAreUtf8());
  const client::ClientApi& api = client::Api();
  ISC_STATUS_ARRAY status;
  isc_db_handle handle = 0;
  api.attach_database(status, static_cast<short>(DatabaseName.size()),
                      DatabaseName.c_str(), &handle,
                      static_cast<short>(dpb.size()), dpb.data());
  client::Check(status);
  handle_ = handle;
}

void TIBDatabase::Close() {
  if (!Connected()) return;
  EndUsers();
  const client::ClientApi& api = client::Api();
  ISC_STATUS_ARRAY status;
  api.detach_database(status, &handle_);
  // The handle is unusable after a failed detach as well.
  handle_ = 0;
  client::Check(status);
}

int TIBDatabase::DBSQLDialect() const {
  if (!Connected()) throw EIBError("Database not connected");
  const client::ClientApi& api = client::Api();
  ISC_STATUS_ARRAY status;
  char item = isc_info_db_sql_dialect;
  char buffer[32] = {};
  isc_db_handle handle = handle_;
  api.database_info(status, &handle, 1, &item, sizeof buffer, buffer);
  client::Check(status);
  return static_cast<int>(
      client::InfoInteger(buffer, sizeof buffer, item, "the database's SQL dialect"));
}

std::vector<long long> TIBDatabase::LimboTransactions() const {
  if (!Connected()) throw EIBError("Database not connected");
  const client::ClientApi& api = client::Api();
  ISC_STATUS_ARRAY status;
  char item = isc_info_limbo;
  // The largest answer the call can give: room for thousands of numbers.
  std::vector<char> buffer(32767);
  isc_db_handle handle = handle_;
  api.database_info(status, &handle, 1, &item, static_cast<short>(buffer.size()),
                    buffer.data());
  client::Check(status);
  return client::InfoIntegers(buffer.data(), buffer.size(), item,
                              "the transactions in limbo");
}

std::vector<std::string> TIBDatabase::ServerVersions() const {
  if (!Connected()) throw EIBError("Database not connected");
  const client::ClientApi& api = client::Api();
  ISC_STATUS_ARRAY status;
  char item = isc_info_firebird_version;
  // Each string is at most 255 bytes, and a remote attachment adds one for
  // each hop: room for a long way.
  std::vector<char> buffer(4096);
  isc_db_handle handle = handle_;
  api.database_info(status, &handle, 1, &item, static_cast<short>(buffer.size()),
                    buffer.data());
  client::Check(status);
  return client::InfoStrings(buffer.data(), buffer.size(), item, "its version");
}

std::string TIBDatabase::ClientVersion() {
  try {
    const client::ClientApi& api = client::Api();
    if (!api.get_client_version.Available()) return std::string();
    // The call takes no size: the library writes its version string, a few
    // dozen bytes, into a buffer it trusts to be large enough. Zeroed, so
    // that the text ends within it whatever the library writes.
    char version[256] = {};
    api.get_client_version(version);
    return std::string(version, strnlen(version, sizeof version - 1));
  } catch (const EIBError&) {
    return std::string();
  }
}

void TIBDatabase::EndUsers() noexcept {
  for (TIBSQL* statement : statements_) statement->FreeHandle();
  for (TIBTransaction* transaction : transactions_) transaction->EndOnRelease();
}

void TIBDatabase::Attach(TIBTransaction* transaction) {
  transactions_.push_back(transaction);
}
void TIBDatabase::Detach(TIBTransaction* transaction) {
  Remove(transactions_, transaction);
}
void TIBDatabase::Attach(TIBSQL* statement) { statements_.push_back(statement); }
void TIBDatabase::Detach(TIBSQL* statement) { Remove(statements_, statement); }

}  // namespace ibx
