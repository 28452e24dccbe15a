/*
 * Flattens the optional authorisation response into three dotted keys on store and rebuilds a
 * WBAuthorizeResponse from them on load, after the base class has handled its own keys. Each key
 * is written only when its value is present.
 */
#include "bridges/weibo/wb_send_message_to_weibo_response.h"

namespace orvik::weibo {

namespace {
std::shared_ptr<WBDataTransferObject> Make() {
  return std::make_shared<WBSendMessageToWeiboResponse>();
}
}  // namespace

const WBTransferClass WBSendMessageToWeiboResponse::kClass = {
    "WBSendMessageToWeiboResponse", &WBBaseResponse::kClass, "response", nullptr, &Make};

std::shared_ptr<WBSendMessageToWeiboResponse> WBSendMessageToWeiboResponse::response() {
  return std::make_shared<WBSendMessageToWeiboResponse>();
}

void WBSendMessageToWeiboResponse::storeToDictionary(platform::Dictionary& dictionary) const {
  WBBaseResponse::storeToDictionary(dictionary);
  if (!authResponse_) return;
  if (const auto& id = authResponse_->userID()) dictionary.set("authResponse.userID", *id);
  if (const auto& token = authResponse_->accessToken()) {
    dictionary.set("authResponse.accessToken", *token);
  }
  if (const auto& date = authResponse_->expirationDate()) {
    dictionary.set("authResponse.expirationDate", *date);
  }
}

void WBSendMessageToWeiboResponse::loadFromDictionary(const platform::Dictionary& dictionary) {
  WBBaseResponse::loadFromDictionary(dictionary);
  // An authResponse_ already set on this object is kept, so a load never replaces it.
  if (authResponse_) return;
  auto userID = dictionary.get("authResponse.userID").toString();
  // userID is the gate: a token or date without a user ID creates no auth response.
  if (!userID) return;
  auto auth = WBAuthorizeResponse::response();
  auth->setUserID(std::move(userID));
  auth->setAccessToken(dictionary.get("authResponse.accessToken").toString());
  const platform::Value& date = dictionary.get("authResponse.expirationDate");
  // Any other value type under this key leaves the expiration unset.
  if (date.isDate()) auth->setExpirationDate(date.asDate());
  authResponse_ = std::move(auth);
}

}  // namespace orvik::weibo
