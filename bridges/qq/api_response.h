// The result of one open-platform call as its caller gets it, also passed
// between apps as a keyed archive (the caller's own data is not archived).
#ifndef ORVIK_BRIDGES_QQ_API_RESPONSE_H_
#define ORVIK_BRIDGES_QQ_API_RESPONSE_H_

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/keyed_archive.h"

namespace orvik::qq {

// Values of retCode: APIBase sets SUCCEED for a non-empty dictionary answer and FAILED otherwise.
inline constexpr int32_t URLREQUEST_SUCCEED = 0;
inline constexpr int32_t URLREQUEST_FAILED = 1;

class APIResponse : public platform::Archivable {
 public:
  // The name returned by archiveClassName, under which this type is archived.
  static constexpr const char* kClassName = "APIResponse";

  int32_t retCode() const { return retCode_; }
  void setRetCode(int32_t code) { retCode_ = code; }
  // Set only through setDetailRetCode; it stays 0 otherwise but is still archived.
  int32_t detailRetCode() const { return detailRetCode_; }
  void setDetailRetCode(int32_t code) { detailRetCode_ = code; }
  int32_t seq() const { return seq_; }
  void setSeq(int32_t seq) { seq_ = seq; }
  // Optional, so an absent message is told apart from an empty one, both in memory and in the
  // archive.
  const std::optional<std::string>& errorMsg() const { return errorMsg_; }
  void setErrorMsg(std::optional<std::string> message) { errorMsg_ = std::move(message); }
  const std::optional<platform::Dictionary>& jsonResponse() const { return jsonResponse_; }
  void setJsonResponse(std::optional<platform::Dictionary> json) { jsonResponse_ = std::move(json); }
  const std::optional<std::string>& message() const { return message_; }
  void setMessage(std::optional<std::string> message) { message_ = std::move(message); }
  // Not archived: a response rebuilt from an archive has an empty userData.
  const platform::Value& userData() const { return userData_; }
  void setUserData(platform::Value data) { userData_ = std::move(data); }

  std::string archiveClassName() const override { return kClassName; }
  void encodeWithCoder(platform::KeyedEncoder& coder) const override;
  bool initWithCoder(const platform::KeyedDecoder& coder) override;

 private:
  // A response that has not been filled in reads as a success.
  int32_t retCode_ = URLREQUEST_SUCCEED;
  int32_t detailRetCode_ = 0;
  int32_t seq_ = 0;
  std::optional<std::string> errorMsg_;
  std::optional<platform::Dictionary> jsonResponse_;
  std::optional<std::string> message_;
  platform::Value userData_;
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_API_RESPONSE_H_
