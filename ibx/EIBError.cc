#include "EIBError.h"

namespace ibx {

EIBError::EIBError(const std::string& message, long sql_code,
                   long ib_error_code)
    : std::runtime_error(message),
      sql_code_(sql_code),
      ib_error_code_(ib_error_code) {}

}  // namespace ibx
