// The two forms of a QQ application id: the connection id (decimal, used on
// the web and in the "tencent" scheme) and the MQQ id ("QQ" and eight
// hexadecimal digits, the share callback scheme). Older applications have
// different numbers in the two forms; the platform operator's table maps
// them. This build carries an empty table, so both forms hold one number.
#ifndef ORVIK_BRIDGES_QQ_TX_APPID_CONVERT_H_
#define ORVIK_BRIDGES_QQ_TX_APPID_CONVERT_H_

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace orvik::qq {

class TXAppidConvert {
 public:
  // (MQQ number, connection id) pairs.
  using Table = std::span<const std::pair<uint32_t, uint32_t>>;
  static Table DefaultTable() { return {}; }

  // Absent for an id of neither form, and for a decimal id beyond 32 bits
  // (it would wrap to another application's number).
  static std::optional<TXAppidConvert> InitWithAppId(const std::string& appId,
                                                     Table table = DefaultTable());

  std::string GetConnectionAppId() const { return std::to_string(connection_); }
  std::string GetMQQAppId() const;

 private:
  TXAppidConvert(uint32_t connection, uint32_t mqq) : connection_(connection), mqq_(mqq) {}
  uint32_t connection_;
  uint32_t mqq_;
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_TX_APPID_CONVERT_H_
