#include "EIBError.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace ibx {

namespace {

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i > 0 ? "\r\n" : "") + lines[i];
  return text;
}

}  // namespace

EIBError::EIBError(const std::string& message, long sql_code,
                   long ib_error_code, std::vector<long> error_codes)
    : std::runtime_error(message),
      lines_{message},
      sql_code_(sql_code),
      ib_error_code_(ib_error_code),
      error_codes_(std::move(error_codes)) {}

EIBError::EIBError(std::vector<std::string> lines, long sql_code, long ib_error_code,
                   std::vector<long> error_codes, std::string sql_state,
                   std::vector<std::vector<std::string>> arguments)
    : std::runtime_error(Joined(lines)),
      lines_(lines.empty() ? std::vector<std::string>{""} : std::move(lines)),
      sql_code_(sql_code),
      ib_error_code_(ib_error_code),
      error_codes_(std::move(error_codes)),
      sql_state_(std::move(sql_state)),
      arguments_(std::move(arguments)) {}

bool EIBError::HasErrorCode(long code) const {
  return std::find(error_codes_.begin(), error_codes_.end(), code) != error_codes_.end();
}

std::vector<std::string> EIBError::Arguments(long code) const {
  const auto found = std::find(error_codes_.begin(), error_codes_.end(), code);
  const std::size_t at = static_cast<std::size_t>(found - error_codes_.begin());
  if (found == error_codes_.end() || at >= arguments_.size()) return {};
  return arguments_[at];
}

}  // namespace ibx
