// Weibo's answer to a post; it may carry the authorisation made on the way.
#ifndef ORVIK_BRIDGES_WEIBO_WB_SEND_MESSAGE_TO_WEIBO_RESPONSE_H_
#define ORVIK_BRIDGES_WEIBO_WB_SEND_MESSAGE_TO_WEIBO_RESPONSE_H_

#include "bridges/weibo/wb_authorize_response.h"
#include "bridges/weibo/wb_base_response.h"

namespace orvik::weibo {

// Extends the base response with one optional WBAuthorizeResponse, which the .cpp stores as flat
// authResponse.* keys rather than as a nested dictionary.
class WBSendMessageToWeiboResponse : public WBBaseResponse {
 public:
  static const WBTransferClass kClass;

  const WBTransferClass& transferClass() const override { return kClass; }
  static std::shared_ptr<WBSendMessageToWeiboResponse> response();

  // Unconditionally true; no canBeSent override is declared here, so that answer comes from
  // WBBaseResponse.
  bool canBeReceived() const override { return true; }
  void storeToDictionary(platform::Dictionary& dictionary) const override;
  void loadFromDictionary(const platform::Dictionary& dictionary) override;

  const std::shared_ptr<WBAuthorizeResponse>& authResponse() const { return authResponse_; }
  void setAuthResponse(std::shared_ptr<WBAuthorizeResponse> response) {
    authResponse_ = std::move(response);
  }

 private:
  // Null unless set by setAuthResponse or rebuilt by loadFromDictionary from an
  // authResponse.userID key.
  std::shared_ptr<WBAuthorizeResponse> authResponse_;
};

}  // namespace orvik::weibo

#endif  // ORVIK_BRIDGES_WEIBO_WB_SEND_MESSAGE_TO_WEIBO_RESPONSE_H_
