// Calendar dates in UTC and their text forms: ISO 8601 as property lists,
// the cloud's objects and the command line's JSON write them, and the HTTP
// date of "Last-Modified". Written once on days since 1970 (H. Hinnant's
// algorithms) so that every year works, unlike the time_t helpers, whose
// range and locale depend on the C library.
#ifndef ORVIK_PLATFORM_FOUNDATION_CIVIL_TIME_H_
#define ORVIK_PLATFORM_FOUNDATION_CIVIL_TIME_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A UTC date and time of day on the proleptic Gregorian calendar.
struct CivilTime {
  int64_t year = 1970;
  unsigned month = 1;  // 1...12
  unsigned day = 1;    // 1...31
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  unsigned millisecond = 0;
  friend bool operator==(const CivilTime&, const CivilTime&) = default;
};

// Days since 1970-01-01 (negative before it); the date is not checked.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);
CivilTime CivilTimeFromMilliseconds(int64_t millisecondsSince1970);
// nullopt when a field is out of its range (February 30th, hour 24, ...).
std::optional<int64_t> MillisecondsFromCivilTime(const CivilTime& time);

// How the fraction of a second is written and what a parser accepts:
//   kNone          whole seconds ("...:SSZ"; a fraction is dropped / refused)
//   kMilliseconds  always ".sss" (and exactly three digits when parsing)
//   kOptional      ".sss" only when not zero; parsing takes no fraction or
//                  1 to 9 digits, cut to the millisecond
enum class ISO8601Fraction { kNone, kMilliseconds, kOptional };

// "YYYY-MM-DDTHH:MM:SS[.sss]Z". Years outside 0000...9999 are written in the
// expanded form with a sign and six digits ("+010000-01-01T...").
std::string FormatISO8601(int64_t millisecondsSince1970, ISO8601Fraction fraction);
// The four-digit-year form above, in UTC ("Z"), with a real calendar date
// and time; nullopt for anything else.
std::optional<int64_t> ParseISO8601(std::string_view text, ISO8601Fraction fraction);

// "Sun, 06 Nov 1994 08:49:37 GMT" (the fixed HTTP date form, in English
// whatever the locale).
std::string FormatHTTPDate(int64_t millisecondsSince1970);

}  // namespace platform

#endif  // ORVIK_PLATFORM_FOUNDATION_CIVIL_TIME_H_
