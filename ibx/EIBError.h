#ifndef IBX_EIBERROR_H_
#define IBX_EIBERROR_H_

#include <stdexcept>
#include <string>
#include <vector>

namespace ibx {

// The one error type of the component layer. Its message is either the
// client library's own text for a failure (its message lines joined by CR LF,
// without a final full stop) or a text of the layer itself ("Database name is
// missing", ...). SQLCode() and IBErrorCode() are 0 for the layer's own
// errors, and SQLState() is "".
class EIBError : public std::runtime_error {
 public:
  // A message of one line.
  explicit EIBError(const std::string& message, long sql_code = 0,
                    long ib_error_code = 0, std::vector<long> error_codes = {});
  // A message of the given lines (at least one), which what() joins by CR LF.
  // `arguments` holds, for each of `error_codes` in its order, the
  // arguments that follow it in the status vector (see Arguments); it may
  // be shorter, down to empty, for codes without any.
  EIBError(std::vector<std::string> lines, long sql_code, long ib_error_code,
           std::vector<long> error_codes, std::string sql_state = "",
           std::vector<std::vector<std::string>> arguments = {});

  // The message's lines as the client library made them, one for each
  // message of the failure. A line may itself hold a CR or LF (a name, an
  // exception's text): only these lines tell where the library's lines end.
  const std::vector<std::string>& Lines() const { return lines_; }

  // The SQLCODE that the client library derived from the failure.
  long SQLCode() const { return sql_code_; }
  // The first error code of the failure's status vector (isc_... / gds code).
  long IBErrorCode() const { return ib_error_code_; }
  // Every error code of the failure's status vector, in its order (the
  // first is IBErrorCode()); empty for the layer's own errors.
  const std::vector<long>& ErrorCodes() const { return error_codes_; }
  // True when one of ErrorCodes() is `code`.
  bool HasErrorCode(long code) const;
  // The arguments that follow the first `code` of ErrorCodes() in the
  // status vector, up to the next error code, in their order: a string as
  // it is, a number in decimal ("concurrent transaction number is 26" is
  // concurrent_transaction with {"26"}, which a server may send either
  // way). Empty when `code` is not there or has none.
  std::vector<std::string> Arguments(long code) const;
  // The SQLSTATE that the client library derived from the failure, five
  // characters ("42000"); "" for the layer's own errors and when the
  // library cannot tell it.
  const std::string& SQLState() const { return sql_state_; }

 private:
  std::vector<std::string> lines_;
  long sql_code_;
  long ib_error_code_;
  std::vector<long> error_codes_;
  std::string sql_state_;
  std::vector<std::vector<std::string>> arguments_;
};

}  // namespace ibx

#endif  // IBX_EIBERROR_H_
