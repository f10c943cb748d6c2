#include "client_api.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "EIBError.h"

#ifndef IBX_CLIENT_LIBRARY
#define IBX_CLIENT_LIBRARY "libfbclient.so.2"
#endif

namespace ibx {
namespace client {
namespace {

const char kLibraryMissing[] =
    "InterBase library gds32.dll not found in the path. Please install "
    "InterBase to use this functionality";

template <typename F>
bool Resolve(void* library, const char* name, Guarded<F>& target) {
  const F function = reinterpret_cast<F>(dlsym(library, name));
  target = function;
  return function != nullptr;
}

bool ResolveAll(void* lib, ClientApi& api) {
  return Resolve(lib, "isc_attach_database", api.attach_database) &&
         Resolve(lib, "isc_detach_database", api.detach_database) &&
         Resolve(lib, "isc_database_info", api.database_info) &&
         Resolve(lib, "isc_start_multiple", api.start_multiple) &&
         Resolve(lib, "isc_prepare_transaction", api.prepare_transaction) &&
         Resolve(lib, "isc_commit_transaction", api.commit_transaction) &&
         Resolve(lib, "isc_commit_retaining", api.commit_retaining) &&
         Resolve(lib, "isc_rollback_transaction", api.rollback_transaction) &&
         Resolve(lib, "isc_rollback_retaining", api.rollback_retaining) &&
         Resolve(lib, "isc_transaction_info", api.transaction_info) &&
         Resolve(lib, "isc_dsql_allocate_statement",
                 api.dsql_allocate_statement) &&
         Resolve(lib, "isc_dsql_prepare", api.dsql_prepare) &&
         Resolve(lib, "isc_dsql_describe", api.dsql_describe) &&
         Resolve(lib, "isc_dsql_describe_bind", api.dsql_describe_bind) &&
         Resolve(lib, "isc_dsql_sql_info", api.dsql_sql_info) &&
         Resolve(lib, "isc_dsql_execute2", api.dsql_execute2) &&
         Resolve(lib, "isc_dsql_execute_immediate", api.dsql_execute_immediate) &&
         Resolve(lib, "isc_dsql_fetch", api.dsql_fetch) &&
         Resolve(lib, "isc_dsql_free_statement", api.dsql_free_statement) &&
         Resolve(lib, "isc_open_blob2", api.open_blob2) &&
         Resolve(lib, "isc_get_segment", api.get_segment) &&
         Resolve(lib, "isc_close_blob", api.close_blob) &&
         Resolve(lib, "fb_interpret", api.interpret) &&
         Resolve(lib, "isc_sqlcode", api.sqlcode) &&
         Resolve(lib, "isc_vax_integer", api.vax_integer);
}

// The entry points a client library may lack: fb_sqlstate came with
// Firebird 2.5. Each missing one stays null.
void ResolveOptional(void* lib, ClientApi& api) {
  Resolve(lib, "fb_sqlstate", api.sqlstate);
  Resolve(lib, "isc_get_client_version", api.get_client_version);
}

}  // namespace

const ClientApi& Api() {
  static std::mutex mutex;
  static ClientApi api;
  static bool loaded = false;
  std::lock_guard<std::mutex> lock(mutex);
  if (!loaded) {
    // The library stays loaded for the life of the process: handles of
    // components still alive at exit must remain valid.
    void* library = dlopen(IBX_CLIENT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) throw EIBError(kLibraryMissing);
    ClientApi candidate{};
    if (!ResolveAll(library, candidate)) {
      dlclose(library);
      throw EIBError(kLibraryMissing);
    }
    ResolveOptional(library, candidate);
    api = candidate;
    loaded = true;
  }
  return api;
}

long long InfoInteger(const char* buffer, std::size_t size, char item,
                      const std::string& what) {
  if (size < 3 || buffer[0] != item) throw EIBError("The server did not tell " + what);
  const std::size_t length = static_cast<std::size_t>(Api().vax_integer(buffer + 1, 2));
  if (length > 8 || 3 + length > size) throw EIBError("The server did not tell " + what);
  // As long as the server makes it: 4 bytes, or 8 for a transaction number.
  unsigned long long value = 0;
  for (std::size_t i = length; i > 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(buffer[2 + i]);
  }
  return static_cast<long long>(value);
}

std::vector<std::string> StatusMessage(const ISC_STATUS* status) {
  const ClientApi& api = Api();
  std::vector<std::string> lines;
  char line[1024];
  const ISC_STATUS* cursor = status;
  while (api.interpret(line, sizeof line, &cursor) > 0) lines.emplace_back(line);
  if (!lines.empty() && !lines.back().empty() && lines.back().back() == '.') {
    lines.back().pop_back();
  }
  return lines;
}

std::vector<long> ErrorCodes(const ISC_STATUS* status) {
  std::vector<long> codes;
  // The vector is a list of clusters, each a type and its value; strings
  // given with a length take one more word.
  for (const ISC_STATUS* cursor = status; *cursor != isc_arg_end;) {
    ISC_STATUS type = *cursor++;
    if (type == isc_arg_gds) codes.push_back(static_cast<long>(*cursor));
    cursor += type == isc_arg_cstring ? 2 : 1;
  }
  return codes;
}

std::vector<std::vector<std::string>> ErrorArguments(const ISC_STATUS* status) {
  std::vector<std::vector<std::string>> arguments;
  // Whether the clusters read now follow an error code.
  bool in_code = false;
  for (const ISC_STATUS* cursor = status; *cursor != isc_arg_end;) {
    const ISC_STATUS type = *cursor++;
    if (type == isc_arg_gds) {
      arguments.emplace_back();
      in_code = true;
    } else if (type == isc_arg_warning || type == isc_arg_sql_state) {
      in_code = false;
    } else if (in_code && type == isc_arg_string && cursor[0] != 0) {
      arguments.back().emplace_back(reinterpret_cast<const char*>(cursor[0]));
    } else if (in_code && type == isc_arg_cstring && cursor[1] != 0) {
      arguments.back().emplace_back(reinterpret_cast<const char*>(cursor[1]),
                                    static_cast<std::size_t>(cursor[0]));
    } else if (in_code && type == isc_arg_number) {
      arguments.back().push_back(std::to_string(static_cast<long long>(cursor[0])));
    }
    cursor += type == isc_arg_cstring ? 2 : 1;
  }
  return arguments;
}

std::vector<long long> InfoIntegers(const char* buffer, std::size_t size, char item,
                                    const std::string& what) {
  std::vector<long long> values;
  std::size_t at = 0;
  while (at < size && buffer[at] == item) {
    if (at + 3 > size) break;
    const std::size_t length = static_cast<std::size_t>(Api().vax_integer(buffer + at + 1, 2));
    if (length > 8 || at + 3 + length > size) break;
    values.push_back(InfoInteger(buffer + at, 3 + length, item, what));
    at += 3 + length;
  }
  // Anything but the end marker (a truncated answer above all) leaves the
  // list unknown.
  if (at >= size || buffer[at] != isc_info_end) {
    throw EIBError("The server did not tell " + what);
  }
  return values;
}

std::vector<std::string> InfoStrings(const char* buffer, std::size_t size, char item,
                                     const std::string& what) {
  if (size < 4 || buffer[0] != item) throw EIBError("The server did not tell " + what);
  const std::size_t length = static_cast<std::size_t>(Api().vax_integer(buffer + 1, 2));
  if (length < 1 || 3 + length > size) throw EIBError("The server did not tell " + what);
  const char* at = buffer + 3;
  const char* const end = at + length;
  const std::size_t count = static_cast<unsigned char>(*at++);
  std::vector<std::string> strings;
  for (std::size_t i = 0; i < count; ++i) {
    if (at >= end) throw EIBError("The server did not tell " + what);
    const std::size_t bytes = static_cast<unsigned char>(*at++);
    if (bytes > static_cast<std::size_t>(end - at)) {
      throw EIBError("The server did not tell " + what);
    }
    strings.emplace_back(at, bytes);
    at += bytes;
  }
  return strings;
}

std::string SqlState(const ISC_STATUS* status) {
  const ClientApi& api = Api();
  if (!api.sqlstate.Available()) return std::string();
  // Zeroed: whatever the library leaves unwritten ends the text.
  char state[FB_SQLSTATE_SIZE] = {};
  api.sqlstate(state, status);
  std::string text(state, strnlen(state, FB_SQLSTATE_LENGTH));
  return text.size() == FB_SQLSTATE_LENGTH ? text : std::string();
}

void Check(const ISC_STATUS* status) {
  if (status[0] != 1 || status[1] == 0) return;
  const ClientApi& api = Api();
  throw EIBError(StatusMessage(status), api.sqlcode(status), status[1],
                 ErrorCodes(status), SqlState(status), ErrorArguments(status));
}

}  // namespace client
}  // namespace ibx
