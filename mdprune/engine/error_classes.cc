// The error codes that end the run; any other coded error is a refusal.

#include "engine/error_classes.h"

#include "IBErrorCodes.h"

namespace mdprune {

bool IsRefusal(const ibx::EIBError& error) {
  // The codes that end the run; the man page lists the same.
  const long* const kEndTheRun[] = {
      &ibx::codes::io_error,          &ibx::codes::read_only_database,
      &ibx::codes::read_only_trans,   &ibx::codes::shutdown,
      &ibx::codes::shutinprog,        &ibx::codes::att_shutdown,
      &ibx::codes::db_corrupt,        &ibx::codes::badpage,
      &ibx::codes::bad_checksum,      &ibx::codes::bug_check,
      &ibx::codes::sys_request,       &ibx::codes::lockmanerr,
      &ibx::codes::virmemexh,         &ibx::codes::cancelled,
      &ibx::codes::bad_db_handle,     &ibx::codes::bad_trans_handle,
      &ibx::codes::network_error,     &ibx::codes::net_read_err,
      &ibx::codes::net_write_err,     &ibx::codes::lost_db_connection,
      &ibx::codes::conn_lost,
  };
  // An error of the layer itself (no code at all) is no server's refusal
  // either.
  if (error.ErrorCodes().empty()) return false;
  for (const long* code : kEndTheRun) {
    if (error.HasErrorCode(*code)) return false;
  }
  return true;
}

}  // namespace mdprune
