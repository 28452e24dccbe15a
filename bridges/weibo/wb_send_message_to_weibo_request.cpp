/*
 * Implements the post request. kClass records its name, its base, the "request" transfer word, its
 * response class and a factory, so WBTransferClass::named and create can rebuild it from its wire
 * name. The two builders differ only in what they set: the plain one turns the composer off, and
 * the other stores the auth request and token and turns the composer on. Only the message is
 * written to or read from the dictionary, so authRequest and access_token stay in the sending
 * process.
 */
#include "bridges/weibo/wb_send_message_to_weibo_request.h"

#include "bridges/weibo/wb_send_message_to_weibo_response.h"

namespace orvik::weibo {

namespace {
std::shared_ptr<WBDataTransferObject> Make() {
  return std::make_shared<WBSendMessageToWeiboRequest>();
}
}  // namespace

const WBTransferClass WBSendMessageToWeiboRequest::kClass = {
    "WBSendMessageToWeiboRequest", &WBBaseRequest::kClass, "request",
    &WBSendMessageToWeiboResponse::kClass, &Make};

std::shared_ptr<WBSendMessageToWeiboRequest> WBSendMessageToWeiboRequest::request() {
  return std::make_shared<WBSendMessageToWeiboRequest>();
}

std::shared_ptr<WBSendMessageToWeiboRequest> WBSendMessageToWeiboRequest::requestWithMessage(
    std::shared_ptr<WBMessageObject> message) {
  auto request = WBSendMessageToWeiboRequest::request();
  request->setMessage(std::move(message));
  request->setShouldShowComposerIfCannotShareInWBApp(false);
  return request;
}

std::shared_ptr<WBSendMessageToWeiboRequest>
WBSendMessageToWeiboRequest::requestWithMessage_authInfo_access_token(
    std::shared_ptr<WBMessageObject> message, std::shared_ptr<WBAuthorizeRequest> authRequest,
    std::optional<std::string> accessToken) {
  auto request = WBSendMessageToWeiboRequest::request();
  request->setMessage(std::move(message));
  request->setAuthRequest(std::move(authRequest));
  request->setAccess_token(std::move(accessToken));
  request->setShouldShowComposerIfCannotShareInWBApp(true);
  return request;
}

// Base checks come first; then a missing message fails, and otherwise the message's own validate()
// decides.
std::optional<std::string> WBSendMessageToWeiboRequest::validate() const {
  if (auto message = WBBaseRequest::validate()) return message;
  if (!message_) return "请求中的消息体不能为空";
  return message_->validate();
}

void WBSendMessageToWeiboRequest::storeToDictionary(platform::Dictionary& dictionary) const {
  WBBaseRequest::storeToDictionary(dictionary);
  if (message_) dictionary.set("message", WBMessageObject::dictionaryWithMessage(*message_));
}

void WBSendMessageToWeiboRequest::loadFromDictionary(const platform::Dictionary& dictionary) {
  WBBaseRequest::loadFromDictionary(dictionary);
  const platform::Dictionary* message = dictionary.get("message").dictionaryIf();
  // An absent or non-dictionary value clears any earlier message instead of keeping it.
  message_ = message ? WBMessageObject::messageWithDictionary(*message) : nullptr;
}

}  // namespace orvik::weibo
