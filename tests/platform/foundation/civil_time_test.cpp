/*
 * Checks conversion between milliseconds since 1970 UTC and civil date-time fields, and the ISO
 * 8601 and HTTP date text built on it. One test compares conversion both ways, and HTTP
 * formatting, against the C library's gmtime_r and strftime across roughly two centuries either
 * side of 1970. The other two list exact formatting and parsing cases for each ISO8601Fraction
 * mode, including years outside four digits, non-existent dates and malformed text.
 */
#include "platform/foundation/civil_time.h"

#include <gtest/gtest.h>

#include <ctime>

namespace platform {
namespace {

using F = ISO8601Fraction;

TEST(CivilTimeTest, AgreesWithTheCLibraryAcrossCenturies) {
  // gmtime_r is an independent implementation; a day-sized stride with an
  // odd remainder visits every time of day and both sides of 1970.
  for (int64_t s = -6'000'000'000; s < 6'000'000'000; s += 86'400 * 37 + 3'607) {
    std::time_t t = static_cast<std::time_t>(s);
    std::tm tm{};
    ASSERT_TRUE(gmtime_r(&t, &tm));
    // Adding 999 ms checks that sub-second parts are kept and that negative times round down to
    // the earlier second: s = -1 gives -1 ms, which must read 23:59:59.999 on 1969-12-31 and not a
    // time in 1970.
    CivilTime c = CivilTimeFromMilliseconds(s * 1000 + 999);
    CivilTime expected{tm.tm_year + 1900LL,
                       static_cast<unsigned>(tm.tm_mon + 1),
                       static_cast<unsigned>(tm.tm_mday),
                       static_cast<unsigned>(tm.tm_hour),
                       static_cast<unsigned>(tm.tm_min),
                       static_cast<unsigned>(tm.tm_sec),
                       999};
    ASSERT_EQ(c, expected) << s;
    // The round trip back to milliseconds must be exact, fraction included.
    ASSERT_EQ(MillisecondsFromCivilTime(c), s * 1000 + 999);
    char http[64];
    // The %a and %b names depend on the locale; the comparison relies on the default C locale,
    // which gives English names.
    std::strftime(http, sizeof http, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    // FormatHTTPDate is given whole seconds, because the HTTP form has no fraction.
    ASSERT_EQ(FormatHTTPDate(s * 1000), http) << s;
  }
}

TEST(CivilTimeTest, FormatsEachFractionForm) {
  struct Case {
    int64_t ms;
    F fraction;
    const char* text;
  } cases[] = {
      {0, F::kMilliseconds, "1970-01-01T00:00:00.000Z"},
      {0, F::kOptional, "1970-01-01T00:00:00Z"},
      {951782400'250, F::kOptional, "2000-02-29T00:00:00.250Z"},
      {951782400'250, F::kNone, "2000-02-29T00:00:00Z"},
      {-1, F::kMilliseconds, "1969-12-31T23:59:59.999Z"},
      {-500, F::kNone, "1969-12-31T23:59:59Z"},
      {-62135596800'000, F::kNone, "0001-01-01T00:00:00Z"},
      {253402300799'999, F::kMilliseconds, "9999-12-31T23:59:59.999Z"},
      {253402300800'000, F::kNone, "+010000-01-01T00:00:00Z"},
      {-62167219200'001, F::kNone, "-000001-12-31T23:59:59Z"},
  };
  // kMilliseconds always prints three digits, kOptional drops a zero fraction, and kNone
  // truncates. -500 ms prints 23:59:59, since the time rounds down. Years past 9999 or before 1
  // get a sign and six digits: 253402300800000 ms is the start of year 10000 and prints "+010000".
  for (const auto& c : cases) EXPECT_EQ(FormatISO8601(c.ms, c.fraction), c.text) << c.ms;
}

TEST(CivilTimeTest, ParsesOnlyRealDatesInTheAskedForm) {
  struct Case {
    const char* text;
    F fraction;
    std::optional<int64_t> ms;
  } cases[] = {
      {"1970-01-01T00:00:00Z", F::kNone, 0},
      {"1969-12-31T23:59:59.500Z", F::kOptional, -500},
      {"1969-12-31T23:59:59.500Z", F::kMilliseconds, -500},
      {"2000-02-29T12:00:00.1Z", F::kOptional, 951825600'100},
      {"2000-02-29T12:00:00.123456789Z", F::kOptional, 951825600'123},
      {"2000-02-29T12:00:00Z", F::kOptional, 951825600'000},
      // the wrong form for the caller
      {"2000-02-29T12:00:00.123Z", F::kNone, std::nullopt},
      {"2000-02-29T12:00:00Z", F::kMilliseconds, std::nullopt},
      {"2000-02-29T12:00:00.12Z", F::kMilliseconds, std::nullopt},
      {"2000-02-29T12:00:00.1234567890Z", F::kOptional, std::nullopt},
      {"2000-02-29T12:00:00.Z", F::kOptional, std::nullopt},
      // dates and times that do not exist
      {"1900-02-29T00:00:00Z", F::kNone, std::nullopt},
      {"2014-04-31T00:00:00Z", F::kNone, std::nullopt},
      {"2014-13-01T00:00:00Z", F::kNone, std::nullopt},
      {"2014-00-01T00:00:00Z", F::kNone, std::nullopt},
      {"2014-01-00T00:00:00Z", F::kNone, std::nullopt},
      {"2014-01-01T24:00:00Z", F::kNone, std::nullopt},
      {"2014-01-01T00:60:00Z", F::kNone, std::nullopt},
      {"2014-01-01T00:00:60Z", F::kNone, std::nullopt},
      // not the format
      {"", F::kOptional, std::nullopt},
      {"2014-01-01 00:00:00Z", F::kOptional, std::nullopt},
      {"2014-01-01T00:00:00", F::kOptional, std::nullopt},
      {"2014-01-01T00:00:00+01:00", F::kOptional, std::nullopt},
      {" 014-01-01T00:00:00Z", F::kOptional, std::nullopt},
      {"+14-01-01T00:00:00Z", F::kOptional, std::nullopt},
      {"2014-1-01T00:00:00.0Z", F::kOptional, std::nullopt},
  };
  // kOptional accepts 1 to 9 fraction digits and keeps the first three, so ".1" is 100 ms and
  // ".123456789" is 123 ms. kMilliseconds needs exactly three digits, and kNone allows none.
  // Out-of-range fields are rejected rather than normalized, only "Z" is accepted as the offset,
  // and the year must be exactly four digits unless signed.
  for (const auto& c : cases) EXPECT_EQ(ParseISO8601(c.text, c.fraction), c.ms) << c.text;
}

}  // namespace
}  // namespace platform
