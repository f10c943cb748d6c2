#ifndef IBX_EIBERROR_H_
#define IBX_EIBERROR_H_

#include <stdexcept>
#include <string>

namespace ibx {

// The one error type of the component layer. Its message is either the
// client library's own text for a failure (its message lines joined by CR LF,
// without a final full stop) or a text of the layer itself ("Database name is
// missing", ...). SQLCode() and IBErrorCode() are 0 for the layer's own errors.
class EIBError : public std::runtime_error {
 public:
  explicit EIBError(const std::string& message, long sql_code = 0,
                    long ib_error_code = 0);

  // The SQLCODE that the client library derived from the failure.
  long SQLCode() const { return sql_code_; }
  // The first error code of the failure's status vector (isc_... / gds code).
  long IBErrorCode() const { return ib_error_code_; }

 private:
  long sql_code_;
  long ib_error_code_;
};

}  // namespace ibx

#endif  // IBX_EIBERROR_H_
