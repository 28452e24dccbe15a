/*
 * Turns texts and platform values into integers the lenient way. Leading white space and one sign
 * are skipped, digits are read up to the first non-digit, and overflow saturates. IntegerValue
 * routes each value kind through this, and Int32Value clamps its result.
 */
#include "bridges/wechat/number_text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvik::wechat {

int64_t IntegerValueOfText(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate as a negative number so that the minimum fits.
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  int64_t value = 0;
  bool overflow = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    int digit = text[i] - '0';
    // Counting downwards lets the minimum fit. The test is true when value*10 - digit would drop
    // below the minimum, and the remaining digits are still consumed.
    if (value < (kMin + digit) / 10) {
      overflow = true;
      continue;
    }
    value = value * 10 - digit;
  }
  if (overflow) return negative ? kMin : std::numeric_limits<int64_t>::max();
  // A positive text of 9223372036854775808 reaches exactly the minimum without overflow and maps
  // to the maximum here.
  if (!negative) return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
  return value;
}

int64_t IntegerValue(const platform::Value& value) {
  if (const std::string* text = value.stringIf()) return IntegerValueOfText(*text);
  if (value.isInteger()) return value.asInteger();
  if (value.isBoolean()) return value.asBoolean() ? 1 : 0;
  if (value.isReal()) {
    double real = value.asReal();
    if (std::isnan(real)) return 0;
    if (real >= 9.2e18) return std::numeric_limits<int64_t>::max();
    if (real <= -9.2e18) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(real);
  }
  return 0;
}

int32_t Int32Value(const platform::Value& value) {
  return static_cast<int32_t>(std::clamp<int64_t>(IntegerValue(value),
                                                  std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace orvik::wechat
