/*
 * Reads an app id in decimal or "QQ"-and-hex form and fills in the other form from the first
 * matching table pair, or copies the same number when no pair matches. GetMQQAppId prints the MQQ
 * number back as "QQ" and eight uppercase hex digits.
 */
#include "bridges/qq/tx_appid_convert.h"

#include <cstdio>

namespace orvik::qq {

namespace {

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::optional<TXAppidConvert> TXAppidConvert::InitWithAppId(const std::string& appId, Table table) {
  // At most ten digits keeps stoull from overflowing; values above 4294967295 are then refused.
  const bool decimal = appId.size() <= 10 &&
                       appId.find_first_not_of("0123456789") == std::string::npos;
  if (decimal) {
    const uint64_t value = appId.empty() ? 0 : std::stoull(appId);
    if (value > UINT32_MAX) return std::nullopt;
    const auto connection = static_cast<uint32_t>(value);
    uint32_t mqq = connection;
    for (const auto& [m, c] : table) {
      // A (0, 0) pair ends the table scan early.
      if (m == 0 && c == 0) break;
      if (c == connection) {
        mqq = m;
        break;
      }
    }
    return TXAppidConvert(connection, mqq);
  }
  if (appId.size() == 10 && appId[0] == 'Q' && appId[1] == 'Q') {
    // All eight characters after "QQ" must be hex digits.
    for (size_t i = 2; i < 10; ++i)
      if (!IsHex(appId[i])) return std::nullopt;
    const auto mqq = static_cast<uint32_t>(std::stoul(appId.substr(2), nullptr, 16));
    uint32_t connection = mqq;
    for (const auto& [m, c] : table) {
      if (m == 0 && c == 0) break;
      if (m == mqq) {
        connection = c;
        break;
      }
    }
    return TXAppidConvert(connection, mqq);
  }
  return std::nullopt;
}

std::string TXAppidConvert::GetMQQAppId() const {
  char text[16];
  // For example, the number 1104 prints as QQ00000450.
  std::snprintf(text, sizeof text, "QQ%08X", mqq_);
  return text;
}

}  // namespace orvik::qq
