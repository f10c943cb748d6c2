#ifndef IBX_IBERRORCODES_H_
#define IBX_IBERRORCODES_H_

// Error codes of the client library that callers test in
// EIBError::ErrorCodes(), named as the library names them without its
// "isc_" prefix. Their values come from the library's own header.

namespace ibx {
namespace codes {

// The operation needs the database's owner or SYSDBA.
extern const long adm_task_denied;
// "unsuccessful metadata update" and the refusals that come with it.
extern const long no_meta_update;
extern const long no_priv;
extern const long obj_in_use;
extern const long lock_conflict;
extern const long lock_timeout;
extern const long deadlock;
extern const long update_conflict;
// Follows a lock or update conflict: its argument is the number of the
// other transaction, which holds the lock ("concurrent transaction number
// is 26").
extern const long concurrent_transaction;
// Files, devices and the database itself.
extern const long io_error;
extern const long io_write_err;
extern const long read_only_database;
extern const long read_only_trans;
extern const long shutdown;
extern const long shutinprog;
extern const long att_shutdown;
extern const long db_corrupt;
extern const long badpage;
extern const long bad_checksum;
extern const long bug_check;
extern const long sys_request;
extern const long lockmanerr;
extern const long virmemexh;
extern const long cancelled;
// A request (a trigger, a procedure) that cannot be loaded: what it uses is
// gone.
extern const long invalid_blr;
// The connection.
extern const long bad_db_handle;
extern const long bad_trans_handle;
extern const long network_error;
extern const long net_read_err;
extern const long net_write_err;
extern const long lost_db_connection;
extern const long conn_lost;

}  // namespace codes
}  // namespace ibx

#endif  // IBX_IBERRORCODES_H_
