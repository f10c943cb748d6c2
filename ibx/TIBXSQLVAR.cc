#include "TIBXSQLVAR.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "EIBError.h"
#include "client_api.h"

namespace ibx {
namespace {

const XSQLVAR& Var(const void* var) { return *static_cast<const XSQLVAR*>(var); }

int BaseType(const XSQLVAR& var) { return var.sqltype & ~1; }

template <typename T>
T Read(const XSQLVAR& var) {
  T value;
  std::memcpy(&value, var.sqldata, sizeof value);
  return value;
}

std::string ScaledToString(std::int64_t value, int scale) {
  if (scale >= 0) {
    std::string text = std::to_string(value);
    if (value != 0) text.append(scale, '0');
    return text;
  }
  bool negative = value < 0;
  // Work on the magnitude as unsigned, so the smallest value has one too.
  unsigned long long magnitude =
      negative ? 0ULL - static_cast<unsigned long long>(value)
               : static_cast<unsigned long long>(value);
  std::string digits = std::to_string(magnitude);
  std::size_t places = static_cast<std::size_t>(-scale);
  if (digits.size() <= places) digits.insert(0, places - digits.size() + 1, '0');
  digits.insert(digits.size() - places, ".");
  return negative ? "-" + digits : digits;
}

// Days since 1858-11-17, the client library's date origin, as a civil date.
void CivilFromDays(long days, int& year, int& month, int& day) {
  // Shift the origin to 0000-03-01, where the civil-date arithmetic starts.
  long z = days + 678881;
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long y = yoe + era * 400;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2 ? 1 : 0));
}

std::string DateText(ISC_DATE date) {
  int year, month, day;
  CivilFromDays(date, year, month, day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

std::string TimeText(ISC_TIME time) {
  unsigned long seconds = time / 10000;
  char text[32];
  std::snprintf(text, sizeof text, "%02lu:%02lu:%02lu.%04lu", seconds / 3600,
                seconds / 60 % 60, seconds % 60,
                static_cast<unsigned long>(time % 10000));
  return text;
}

std::int64_t Power10(int exponent) {
  std::int64_t result = 1;
  while (exponent-- > 0) result *= 10;
  return result;
}

}  // namespace

bool TIBXSQLVAR::IsNull() const {
  const XSQLVAR& var = Var(var_);
  return (var.sqltype & 1) != 0 && var.sqlind != nullptr && *var.sqlind == -1;
}

std::string TIBXSQLVAR::AsString() const {
  if (IsNull()) return std::string();
  const XSQLVAR& var = Var(var_);
  switch (BaseType(var)) {
    case SQL_TEXT:
      return std::string(var.sqldata, static_cast<unsigned short>(var.sqllen));
    case SQL_VARYING: {
      unsigned short length = Read<unsigned short>(var);
      return std::string(var.sqldata + 2, length);
    }
    case SQL_SHORT:
      return ScaledToString(Read<ISC_SHORT>(var), var.sqlscale);
    case SQL_LONG:
      return ScaledToString(Read<ISC_LONG>(var), var.sqlscale);
    case SQL_INT64:
      return ScaledToString(Read<ISC_INT64>(var), var.sqlscale);
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: {
      double value = BaseType(var) == SQL_FLOAT ? Read<float>(var) : Read<double>(var);
      // Independent of the locale: a decimal point always.
      char text[64];
      auto result = std::to_chars(text, text + sizeof text, value,
                                  std::chars_format::general, 15);
      return std::string(text, result.ptr);
    }
    case SQL_BOOLEAN:
      return Read<unsigned char>(var) != 0 ? "TRUE" : "FALSE";
    case SQL_TYPE_DATE:
      return DateText(Read<ISC_DATE>(var));
    case SQL_TYPE_TIME:
      return TimeText(Read<ISC_TIME>(var));
    case SQL_TIMESTAMP: {
      ISC_TIMESTAMP stamp = Read<ISC_TIMESTAMP>(var);
      return DateText(stamp.timestamp_date) + " " + TimeText(stamp.timestamp_time);
    }
    default:
      throw EIBError("Column " + Name() + " cannot be read as text");
  }
}

std::int64_t TIBXSQLVAR::AsInt64() const {
  if (IsNull()) return 0;
  const XSQLVAR& var = Var(var_);
  std::int64_t value = 0;
  switch (BaseType(var)) {
    case SQL_SHORT:
      value = Read<ISC_SHORT>(var);
      break;
    case SQL_LONG:
      value = Read<ISC_LONG>(var);
      break;
    case SQL_INT64:
      value = Read<ISC_INT64>(var);
      break;
    case SQL_FLOAT:
      return static_cast<std::int64_t>(Read<float>(var));
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
      return static_cast<std::int64_t>(Read<double>(var));
    case SQL_TEXT:
    case SQL_VARYING: {
      std::string text = AsString();
      const char* begin = text.c_str();
      char* end = nullptr;
      errno = 0;
      long long parsed = std::strtoll(begin, &end, 10);
      while (end != nullptr && *end == ' ') ++end;
      if (end == begin || *end != '\0' || errno != 0) {
        throw EIBError("'" + text + "' is not a valid integer value");
      }
      return parsed;
    }
    default:
      throw EIBError("Column " + Name() + " cannot be read as an integer");
  }
  if (var.sqlscale < 0) return value / Power10(-var.sqlscale);
  return value * Power10(var.sqlscale);
}

int TIBXSQLVAR::AsInteger() const { return static_cast<int>(AsInt64()); }

bool TIBXSQLVAR::IsBlob() const { return BaseType(Var(var_)) == SQL_BLOB; }

bool TIBXSQLVAR::IsFixedText() const { return BaseType(Var(var_)) == SQL_TEXT; }

TBlobId TIBXSQLVAR::AsBlobId() const {
  const XSQLVAR& var = Var(var_);
  if (BaseType(var) != SQL_BLOB) {
    throw EIBError("Column " + Name() + " is not a blob");
  }
  TBlobId id;
  if (IsNull()) return id;
  ISC_QUAD quad = Read<ISC_QUAD>(var);
  id.high = quad.gds_quad_high;
  id.low = quad.gds_quad_low;
  return id;
}

std::string TIBXSQLVAR::Name() const {
  const XSQLVAR& var = Var(var_);
  return std::string(var.aliasname, static_cast<std::size_t>(var.aliasname_length));
}

}  // namespace ibx
