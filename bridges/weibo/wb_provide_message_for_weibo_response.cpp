/*
 * A reply carrying one message. responseWithMessage builds it. validate runs the base response
 * checks, then requires a message that passes its own validate. Store and load handle it under
 * "message" after the base response fields. kClass records the name, WBBaseResponse as parent, the
 * kind "response", no reply class, and Make.
 */
#include "bridges/weibo/wb_provide_message_for_weibo_response.h"

namespace orvik::weibo {

namespace {
std::shared_ptr<WBDataTransferObject> Make() {
  return std::make_shared<WBProvideMessageForWeiboResponse>();
}
}  // namespace

const WBTransferClass WBProvideMessageForWeiboResponse::kClass = {
    "WBProvideMessageForWeiboResponse", &WBBaseResponse::kClass, "response", nullptr, &Make};

std::shared_ptr<WBProvideMessageForWeiboResponse> WBProvideMessageForWeiboResponse::response() {
  return std::make_shared<WBProvideMessageForWeiboResponse>();
}

std::shared_ptr<WBProvideMessageForWeiboResponse>
WBProvideMessageForWeiboResponse::responseWithMessage(std::shared_ptr<WBMessageObject> message) {
  auto response = WBProvideMessageForWeiboResponse::response();
  response->setMessage(std::move(message));
  return response;
}

std::optional<std::string> WBProvideMessageForWeiboResponse::validate() const {
  if (auto message = WBBaseResponse::validate()) return message;
  if (!message_) return "响应中的消息体不能为空";
  return message_->validate();
}

void WBProvideMessageForWeiboResponse::storeToDictionary(platform::Dictionary& dictionary) const {
  WBBaseResponse::storeToDictionary(dictionary);
  if (message_) dictionary.set("message", WBMessageObject::dictionaryWithMessage(*message_));
}

void WBProvideMessageForWeiboResponse::loadFromDictionary(const platform::Dictionary& dictionary) {
  WBBaseResponse::loadFromDictionary(dictionary);
  const platform::Dictionary* message = dictionary.get("message").dictionaryIf();
  // A missing or non-dictionary "message", or one that messageWithDictionary rejects, leaves
  // message_ null, which validate then reports.
  message_ = message ? WBMessageObject::messageWithDictionary(*message) : nullptr;
}

}  // namespace orvik::weibo
