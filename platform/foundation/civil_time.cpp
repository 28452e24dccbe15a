/*
 * Converts between milliseconds since 1970 and UTC calendar fields through a day count, and
 * formats and parses ISO 8601 and HTTP dates on top of it. DaysFromCivil and
 * CivilTimeFromMilliseconds count years from March in 400-year eras of 146097 days, so the leap
 * day ends its year and every era repeats. The formatters go through CivilTimeFromMilliseconds,
 * and the parser validates through MillisecondsFromCivilTime.
 */
#include "platform/foundation/civil_time.h"

#include <cstdio>

namespace platform {
namespace {

constexpr int64_t kMillisecondsPerDay = 86'400'000;

// Floor division: dates before 1970 belong to the day that starts before them.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// 1900 is not a leap year; 2000 is.
bool IsLeapYear(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(int64_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Reads exactly n decimal digits starting at offset at, and gives nullopt when they run past the
// end or any character is not a digit.
std::optional<unsigned> Digits(std::string_view s, size_t at, size_t n) {
  if (at + n > s.size()) return std::nullopt;
  unsigned v = 0;
  for (size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(s[i] - '0');
  }
  return v;
}

}  // namespace

int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the last months of the previous year, so a leap day falls at the
  // end of its year.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // (153*mp+2)/5 gives the days from March 1 before month mp: March 0, April 31.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // Trace for 1970-01-01: y=1969, era 4, yoe 369, doy 306, doe 135080, and 4*146097+135080 =
  // 719468, so the subtraction makes that date day 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

CivilTime CivilTimeFromMilliseconds(int64_t ms) {
  // FloorDiv keeps rest within 0 to 86399999: ms = -1 gives day -1, 1969-12-31, at 23:59:59.999.
  const int64_t days = FloorDiv(ms, kMillisecondsPerDay);
  const int64_t rest = ms - days * kMillisecondsPerDay;
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Removing the era's leap days before dividing by 365 gives the year within the era, 0 to 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  CivilTime t;
  t.day = doy - (153 * mp + 2) / 5 + 1;
  t.month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the era year that began the previous March, hence the added
  // one.
  t.year = static_cast<int64_t>(yoe) + era * 400 + (t.month <= 2);
  t.hour = static_cast<unsigned>(rest / 3'600'000);
  t.minute = static_cast<unsigned>(rest / 60'000 % 60);
  t.second = static_cast<unsigned>(rest / 1000 % 60);
  t.millisecond = static_cast<unsigned>(rest % 1000);
  return t;
}

std::optional<int64_t> MillisecondsFromCivilTime(const CivilTime& t) {
  // Short-circuit order checks month before DaysInMonth uses it to index its table.
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > DaysInMonth(t.year, t.month) ||
      t.hour > 23 || t.minute > 59 || t.second > 59 || t.millisecond > 999) {
    return std::nullopt;
  }
  const int64_t days = DaysFromCivil(t.year, t.month, t.day);
  return ((days * 24 + t.hour) * 60 + t.minute) * 60'000 + t.second * 1000 + t.millisecond;
}

std::string FormatISO8601(int64_t ms, ISO8601Fraction fraction) {
  const CivilTime t = CivilTimeFromMilliseconds(ms);
  char year[24];
  // Years 0 to 9999 take four digits; others get a sign and six digits, so 10000 gives "+010000"
  // and -1 gives "-000001".
  if (t.year >= 0 && t.year <= 9999) {
    std::snprintf(year, sizeof year, "%04lld", static_cast<long long>(t.year));
  } else {
    std::snprintf(year, sizeof year, "%+07lld", static_cast<long long>(t.year));
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s-%02u-%02uT%02u:%02u:%02u", year, t.month, t.day, t.hour,
                t.minute, t.second);
  std::string out = buf;
  if (fraction == ISO8601Fraction::kMilliseconds ||
      (fraction == ISO8601Fraction::kOptional && t.millisecond != 0)) {
    std::snprintf(buf, sizeof buf, ".%03u", t.millisecond);
    out += buf;
  }
  return out + "Z";
}

std::optional<int64_t> ParseISO8601(std::string_view s, ISO8601Fraction fraction) {
  // Twenty characters is the shortest accepted text, "YYYY-MM-DDTHH:MM:SSZ", and the length check
  // guarantees that the indexed separators exist.
  if (s.size() < 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' ||
      s[16] != ':' || s.back() != 'Z') {
    return std::nullopt;
  }
  auto y = Digits(s, 0, 4), mo = Digits(s, 5, 2), d = Digits(s, 8, 2), h = Digits(s, 11, 2),
       mi = Digits(s, 14, 2), sec = Digits(s, 17, 2);
  if (!y || !mo || !d || !h || !mi || !sec) return std::nullopt;
  CivilTime t{*y, *mo, *d, *h, *mi, *sec, 0};
  const size_t digits = s.size() - 1 - 19;  // between the seconds and the "Z"
  if (digits > 0) {
    if (s[19] != '.' || fraction == ISO8601Fraction::kNone) return std::nullopt;
    const size_t n = digits - 1;
    if (fraction == ISO8601Fraction::kMilliseconds ? n != 3 : (n < 1 || n > 9)) return std::nullopt;
    if (!Digits(s, 20, n)) return std::nullopt;
    // One to three digits are scaled up, and more are cut: ".5" gives 500 ms and ".123456789"
    // gives 123.
    auto ms = Digits(s, 20, n < 3 ? n : 3);
    for (size_t i = n; i < 3; ++i) *ms *= 10;
    t.millisecond = *ms;
  } else if (fraction == ISO8601Fraction::kMilliseconds) {
    return std::nullopt;
  }
  // Rejects text that has the right shape but an impossible date or time, such as a February 30th.
  return MillisecondsFromCivilTime(t);
}

std::string FormatHTTPDate(int64_t ms) {
  static constexpr const char* kWeekdays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const CivilTime t = CivilTimeFromMilliseconds(ms);
  const int64_t days = FloorDiv(ms, kMillisecondsPerDay);
  // The floor remainder keeps weekday within 0 to 6 before 1970: day -1 gives 6, "Wed".
  const int64_t weekday = days - FloorDiv(days, 7) * 7;  // 1970-01-01 was a Thursday
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02u %s %04lld %02u:%02u:%02u GMT", kWeekdays[weekday],
                t.day, kMonths[t.month - 1], static_cast<long long>(t.year), t.hour, t.minute,
                t.second);
  return buf;
}

}  // namespace platform
