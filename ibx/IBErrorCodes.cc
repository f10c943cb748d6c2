#include "IBErrorCodes.h"

#include <ibase.h>

namespace ibx {
namespace codes {

const long adm_task_denied = isc_adm_task_denied;
const long no_meta_update = isc_no_meta_update;
const long no_priv = isc_no_priv;
const long obj_in_use = isc_obj_in_use;
const long lock_conflict = isc_lock_conflict;
const long lock_timeout = isc_lock_timeout;
const long deadlock = isc_deadlock;
const long update_conflict = isc_update_conflict;
const long concurrent_transaction = isc_concurrent_transaction;
const long io_error = isc_io_error;
const long io_write_err = isc_io_write_err;
const long read_only_database = isc_read_only_database;
const long read_only_trans = isc_read_only_trans;
const long shutdown = isc_shutdown;
const long shutinprog = isc_shutinprog;
const long att_shutdown = isc_att_shutdown;
const long db_corrupt = isc_db_corrupt;
const long badpage = isc_badpage;
const long bad_checksum = isc_bad_checksum;
const long bug_check = isc_bug_check;
const long sys_request = isc_sys_request;
const long lockmanerr = isc_lockmanerr;
const long virmemexh = isc_virmemexh;
const long cancelled = isc_cancelled;
const long invalid_blr = isc_invalid_blr;
const long bad_db_handle = isc_bad_db_handle;
const long bad_trans_handle = isc_bad_trans_handle;
const long network_error = isc_network_error;
const long net_read_err = isc_net_read_err;
const long net_write_err = isc_net_write_err;
const long lost_db_connection = isc_lost_db_connection;
const long conn_lost = isc_conn_lost;

}  // namespace codes
}  // namespace ibx
