// A Tencent app's request for content, as it travels through the general
// pasteboard.
#ifndef ORVIK_BRIDGES_QQ_TENCENT_API_REQ_H_
#define ORVIK_BRIDGES_QQ_TENCENT_API_REQ_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridges/qq/tencent_message_objects.h"
#include "platform/foundation/keyed_archive.h"

namespace orvik::qq {

// The Tencent apps: QQ and QZone.
inline constexpr int64_t kTencentPlatformQQ = 0;
// sendRespMessageToTencentApp sends an answer only for requests whose nPlatform equals this value.
inline constexpr int64_t kTencentPlatformQZone = 1;

// Fields are archived under their names without the trailing underscore, except sDescription_,
// which uses "description".
class TencentApiReq : public platform::Archivable {
 public:
  // This is the name archiveClassName reports for the archive.
  static constexpr const char* kClassName = "TencentApiReq";

  std::string archiveClassName() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedEncoder& coder) const override;
  bool initWithCoder(const platform::KeyedDecoder& coder) override;

  int64_t nMessageType() const { return nMessageType_; }
  void setNMessageType(int64_t type) { nMessageType_ = type; }
  int64_t nPlatform() const { return nPlatform_; }
  void setNPlatform(int64_t platform) { nPlatform_ = platform; }
  int64_t nSdkVersion() const { return nSdkVersion_; }
  void setNSdkVersion(int64_t version) { nSdkVersion_ = version; }
  int64_t nSeq() const { return nSeq_; }
  void setNSeq(int64_t seq) { nSeq_ = seq; }
  const std::vector<std::shared_ptr<TencentBaseMessageObj>>& arrMessage() const { return arrMessage_; }
  // Null entries may be stored here; encodeWithCoder leaves them out.
  void setArrMessage(std::vector<std::shared_ptr<TencentBaseMessageObj>> messages) {
    arrMessage_ = std::move(messages);
  }
  const std::optional<std::string>& sAppID() const { return sAppID_; }
  void setSAppID(std::optional<std::string> id) { sAppID_ = std::move(id); }
  const std::optional<std::string>& sDescription() const { return sDescription_; }
  void setSDescription(std::optional<std::string> text) { sDescription_ = std::move(text); }

 private:
  int64_t nMessageType_ = 0;
  // The default of 0 equals kTencentPlatformQQ, so a fresh request counts as QQ, and no answer is
  // sent for it.
  int64_t nPlatform_ = 0;
  int64_t nSdkVersion_ = 0;
  int64_t nSeq_ = 0;
  std::vector<std::shared_ptr<TencentBaseMessageObj>> arrMessage_;
  std::optional<std::string> sAppID_;
  std::optional<std::string> sDescription_;
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_TENCENT_API_REQ_H_
