// Asks Weibo to post a message. The authorisation request and access token
// are for the built-in composer only and never leave this app.
#ifndef ORVIK_BRIDGES_WEIBO_WB_SEND_MESSAGE_TO_WEIBO_REQUEST_H_
#define ORVIK_BRIDGES_WEIBO_WB_SEND_MESSAGE_TO_WEIBO_REQUEST_H_

#include "bridges/weibo/wb_authorize_request.h"
#include "bridges/weibo/wb_base_request.h"
#include "bridges/weibo/wb_message_object.h"

namespace orvik::weibo {

class WBSendMessageToWeiboRequest : public WBBaseRequest {
 public:
  static const WBTransferClass kClass;

  const WBTransferClass& transferClass() const override { return kClass; }
  static std::shared_ptr<WBSendMessageToWeiboRequest> request();
  static const WBTransferClass& associateResponseClass() { return *kClass.responseClass; }
  // The composer stays off: without the Weibo app the user is offered the
  // install page.
  static std::shared_ptr<WBSendMessageToWeiboRequest> requestWithMessage(
      std::shared_ptr<WBMessageObject> message);
  // The composer is on: without the Weibo app the message is posted over HTTP
  // after authorising with `authRequest` (unless a token is given).
  static std::shared_ptr<WBSendMessageToWeiboRequest> requestWithMessage_authInfo_access_token(
      std::shared_ptr<WBMessageObject> message, std::shared_ptr<WBAuthorizeRequest> authRequest,
      std::optional<std::string> accessToken);

  std::optional<std::string> validate() const override;
  bool canBeSent() const override { return true; }
  void storeToDictionary(platform::Dictionary& dictionary) const override;
  void loadFromDictionary(const platform::Dictionary& dictionary) override;

  const std::shared_ptr<WBMessageObject>& message() const { return message_; }
  void setMessage(std::shared_ptr<WBMessageObject> message) { message_ = std::move(message); }
  const std::shared_ptr<WBAuthorizeRequest>& authRequest() const { return authRequest_; }
  void setAuthRequest(std::shared_ptr<WBAuthorizeRequest> request) {
    authRequest_ = std::move(request);
  }
  const std::optional<std::string>& access_token() const { return access_token_; }
  void setAccess_token(std::optional<std::string> token) { access_token_ = std::move(token); }
  bool shouldShowComposerIfCannotShareInWBApp() const {
    return shouldShowComposerIfCannotShareInWBApp_;
  }
  void setShouldShowComposerIfCannotShareInWBApp(bool value) {
    shouldShowComposerIfCannotShareInWBApp_ = value;
  }

 private:
  std::shared_ptr<WBMessageObject> message_;
  std::shared_ptr<WBAuthorizeRequest> authRequest_;
  std::optional<std::string> access_token_;
  bool shouldShowComposerIfCannotShareInWBApp_ = false;
};

}  // namespace orvik::weibo

#endif  // ORVIK_BRIDGES_WEIBO_WB_SEND_MESSAGE_TO_WEIBO_REQUEST_H_
