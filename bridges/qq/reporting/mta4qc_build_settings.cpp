/*
 * Supplies the statistics host, the upload URL and the reporting key from two definitions the
 * build must provide, and refuses to compile without either. The key text is turned into bytes on
 * every call.
 */
#include "bridges/qq/reporting/mta4qc_build_settings.h"

#ifndef ORVIK_TENCENT_STATS_HOST
#error "the build names the Tencent statistics host (ORVIK_TENCENT_STATS_HOST)"
#endif
#ifndef ORVIK_TENCENT_STATS_KEY
#error "the build names the Tencent reporting key (ORVIK_TENCENT_STATS_KEY)"
#endif

namespace orvik::qq {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// CMake checks the text (32 hexadecimal characters); this reads it.
platform::Data KeyFromHex(std::string_view hex) {
  platform::Data key;
  // Each pair of characters gives one byte, high digit first: "a3" gives 10*16+3 = 163.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    // A non-hex character makes the whole key empty rather than partly read.
    if (high < 0 || low < 0) return {};
    key.push_back(static_cast<uint8_t>(high * 16 + low));
  }
  return key;
}

}  // namespace

std::string MTA4QCBuildSettings::statisticsHost() { return ORVIK_TENCENT_STATS_HOST; }

std::string MTA4QCBuildSettings::uploadURL() {
  return std::string("http://") + ORVIK_TENCENT_STATS_HOST + kUploadPath;
}

platform::Data MTA4QCBuildSettings::reportingKey() { return KeyFromHex(ORVIK_TENCENT_STATS_KEY); }

}  // namespace orvik::qq
