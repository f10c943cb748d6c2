#ifndef IBX_CLIENT_API_H_
#define IBX_CLIENT_API_H_

// Internal to the component layer: the client library's C API, opened at run
// time. Only the layer's .cc files include this header.

#include <ibase.h>

#include <string>
#include <vector>

namespace ibx {
namespace client {

// Counts a call into the client library while it runs, and makes a call
// wait once the calls are stopped (see client_calls.h).
class CallInProgress {
 public:
  CallInProgress() noexcept;
  ~CallInProgress();
  CallInProgress(const CallInProgress&) = delete;
  CallInProgress& operator=(const CallInProgress&) = delete;
};

template <typename F>
class Guarded;

// An entry point of the client library, called as the function itself:
// each call is a CallInProgress.
template <typename R, typename... A>
class Guarded<R (*)(A...)> {
 public:
  using Function = R (*)(A...);
  Guarded& operator=(Function function) {
    function_ = function;
    return *this;
  }
  R operator()(A... args) const {
    CallInProgress call;
    return function_(args...);
  }
  // False for an optional entry point that the library does not have;
  // calling one then is a fault of the caller.
  bool Available() const { return function_ != nullptr; }

 private:
  Function function_ = nullptr;
};

// The entry points of the client library that the layer calls. Every one is
// there once Api() returns, except the optional ones at the end, which an
// older library may lack (see Guarded::Available).
struct ClientApi {
  Guarded<decltype(&::isc_attach_database)> attach_database;
  Guarded<decltype(&::isc_detach_database)> detach_database;
  Guarded<decltype(&::isc_database_info)> database_info;
  Guarded<decltype(&::isc_start_multiple)> start_multiple;
  Guarded<decltype(&::isc_prepare_transaction)> prepare_transaction;
  Guarded<decltype(&::isc_commit_transaction)> commit_transaction;
  Guarded<decltype(&::isc_commit_retaining)> commit_retaining;
  Guarded<decltype(&::isc_rollback_transaction)> rollback_transaction;
  Guarded<decltype(&::isc_rollback_retaining)> rollback_retaining;
  Guarded<decltype(&::isc_transaction_info)> transaction_info;
  Guarded<decltype(&::isc_dsql_allocate_statement)> dsql_allocate_statement;
  Guarded<decltype(&::isc_dsql_prepare)> dsql_prepare;
  Guarded<decltype(&::isc_dsql_describe)> dsql_describe;
  Guarded<decltype(&::isc_dsql_describe_bind)> dsql_describe_bind;
  Guarded<decltype(&::isc_dsql_sql_info)> dsql_sql_info;
  Guarded<decltype(&::isc_dsql_execute2)> dsql_execute2;
  Guarded<decltype(&::isc_dsql_execute_immediate)> dsql_execute_immediate;
  Guarded<decltype(&::isc_dsql_fetch)> dsql_fetch;
  Guarded<decltype(&::isc_dsql_free_statement)> dsql_free_statement;
  Guarded<decltype(&::isc_open_blob2)> open_blob2;
  Guarded<decltype(&::isc_get_segment)> get_segment;
  Guarded<decltype(&::isc_close_blob)> close_blob;
  Guarded<decltype(&::fb_interpret)> interpret;
  Guarded<decltype(&::isc_sqlcode)> sqlcode;
  Guarded<decltype(&::isc_vax_integer)> vax_integer;
  // Optional.
  Guarded<decltype(&::fb_sqlstate)> sqlstate;
  Guarded<decltype(&::isc_get_client_version)> get_client_version;
};

// Opens the client library on first use and returns its entry points.
// Throws EIBError with the layer's "library not found" message when the
// library or one of the entry points that are not optional cannot be
// loaded; a later call tries again.
const ClientApi& Api();

// The integer value of `item` in the answer `buffer` (of `size` bytes) to
// a database or transaction information request: the item's code, a 2-byte
// length, then the value, little-endian. Throws EIBError "The server did
// not tell <what>" when the answer holds something else.
long long InfoInteger(const char* buffer, std::size_t size, char item,
                      const std::string& what);

// Every value of `item` in the answer `buffer` (of `size` bytes) to a
// database information request that repeats the item (each as for
// InfoInteger), up to the end marker. Throws EIBError "The server did not
// tell <what>" when the answer holds something else or was cut short.
std::vector<long long> InfoIntegers(const char* buffer, std::size_t size, char item,
                                    const std::string& what);

// Every string of `item` in the answer `buffer` (of `size` bytes) to a
// database information request whose value is a list of strings (a count
// byte, then each string after a length byte), such as the versions. Throws
// EIBError "The server did not tell <what>" when the answer holds something
// else or was cut short.
std::vector<std::string> InfoStrings(const char* buffer, std::size_t size, char item,
                                     const std::string& what);

// The one checking place of the layer: throws EIBError carrying the library's
// message text, codes and SQLSTATE for `status` when it reports an error;
// returns otherwise.
void Check(const ISC_STATUS* status);

// The SQLSTATE that the client library derives from an error status vector:
// five characters, "" when the library cannot tell it (it lacks fb_sqlstate).
std::string SqlState(const ISC_STATUS* status);

// The error codes (isc_arg_gds clusters) of a status vector, in order.
std::vector<long> ErrorCodes(const ISC_STATUS* status);

// For each error code of ErrorCodes(status), in the same order, the
// arguments that follow it up to the next code: strings as they are,
// numbers in decimal. What follows a warning or the SQLSTATE belongs to no
// code; other clusters (an operating system's error number) are left out.
std::vector<std::vector<std::string>> ErrorArguments(const ISC_STATUS* status);

// The library's message lines for an error status vector, one for each of
// its messages, with a final full stop removed from the last.
std::vector<std::string> StatusMessage(const ISC_STATUS* status);

}  // namespace client
}  // namespace ibx

#endif  // IBX_CLIENT_API_H_
