// A response: the answer to a request, carrying the request's id back and a
// status code (0 success; WBStatusCode lists the ones made on this side).
#ifndef ORVIK_BRIDGES_WEIBO_WB_BASE_RESPONSE_H_
#define ORVIK_BRIDGES_WEIBO_WB_BASE_RESPONSE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bridges/weibo/wb_data_transfer_object.h"

namespace orvik::weibo {

// Status codes produced inside this system; other values come from Weibo.
namespace WBStatusCode {
inline constexpr int64_t kSuccess = 0;
inline constexpr int64_t kAuthorizationClosed = -1;
inline constexpr int64_t kAuthorizationFailed = -3;
inline constexpr int64_t kInstallDeclined = -4;
inline constexpr int64_t kComposerPostFailed = -8;
inline constexpr int64_t kUnsupportedRequest = -99;
}  // namespace WBStatusCode

class WBBaseResponse : public WBDataTransferObject {
 public:
  static const WBTransferClass kClass;

  WBBaseResponse();
  const WBTransferClass& transferClass() const override { return kClass; }

  static std::shared_ptr<WBBaseResponse> response();
  static std::optional<std::string> transferType() { return kClass.transferType; }
  static std::shared_ptr<WBDataTransferObject> unSupportedObjectFromPasteboard();

  // The response with `objectID` on its transfer pasteboard, or null; the
  // request it answers lends it its user info (requestUserInfo).
  static std::shared_ptr<WBBaseResponse> objectFromPasteboardWithID_sdkVersion(
      const std::string& objectID, const std::optional<std::string>& sdkVersion);

  std::optional<std::string> objectID() const override { return responseID_; }
  void setObjectID(std::optional<std::string> objectID) override {
    responseID_ = std::move(objectID);
  }
  void storeToDictionary(platform::Dictionary& dictionary) const override;
  void loadFromDictionary(const platform::Dictionary& dictionary) override;

  const std::optional<std::string>& requestID() const { return requestID_; }
  void setRequestID(std::optional<std::string> requestID) { requestID_ = std::move(requestID); }
  const std::optional<std::string>& responseID() const { return responseID_; }
  void setResponseID(std::optional<std::string> responseID) { responseID_ = std::move(responseID); }
  int64_t statusCode() const { return statusCode_; }
  void setStatusCode(int64_t statusCode) { statusCode_ = statusCode; }
  const std::optional<platform::Dictionary>& requestUserInfo() const { return requestUserInfo_; }
  void setRequestUserInfo(std::optional<platform::Dictionary> userInfo) {
    requestUserInfo_ = std::move(userInfo);
  }

 private:
  std::optional<std::string> requestID_;
  std::optional<std::string> responseID_;
  int64_t statusCode_ = 0;
  std::optional<platform::Dictionary> requestUserInfo_;
};

}  // namespace orvik::weibo

#endif  // ORVIK_BRIDGES_WEIBO_WB_BASE_RESPONSE_H_
