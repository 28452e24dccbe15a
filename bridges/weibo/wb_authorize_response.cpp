/*
 * Defines the authorisation response's class record, with no response class of its own, and adds
 * the user ID, access token and expiry date to the base response's checks and record storage.
 */
#include "bridges/weibo/wb_authorize_response.h"

namespace orvik::weibo {

namespace {
std::shared_ptr<WBDataTransferObject> Make() { return std::make_shared<WBAuthorizeResponse>(); }
}  // namespace

const WBTransferClass WBAuthorizeResponse::kClass = {"WBAuthorizeResponse", &WBBaseResponse::kClass,
                                                     "response", nullptr, &Make};

std::shared_ptr<WBAuthorizeResponse> WBAuthorizeResponse::response() {
  return std::make_shared<WBAuthorizeResponse>();
}

std::optional<std::string> WBAuthorizeResponse::validate() const {
  if (auto message = WBBaseResponse::validate()) return message;
  // After the base checks, the first missing one of user ID, access token and expiry date decides
  // the message, so all three must be present.
  if (!userID_) return "认证响应中的userID不能为空";
  if (!accessToken_) return "认证响应中的accessToken不能为空";
  if (!expirationDate_) return "认证响应中的expirationDate不能为空";
  return std::nullopt;
}

void WBAuthorizeResponse::storeToDictionary(platform::Dictionary& dictionary) const {
  WBBaseResponse::storeToDictionary(dictionary);
  if (userID_) dictionary.set("userID", *userID_);
  if (accessToken_) dictionary.set("accessToken", *accessToken_);
  if (expirationDate_) dictionary.set("expirationDate", *expirationDate_);
}

void WBAuthorizeResponse::loadFromDictionary(const platform::Dictionary& dictionary) {
  WBBaseResponse::loadFromDictionary(dictionary);
  userID_ = dictionary.get("userID").toString();
  accessToken_ = dictionary.get("accessToken").toString();
  const platform::Value& date = dictionary.get("expirationDate");
  // An expiry stored as anything but a date reads back as absent rather than being converted.
  expirationDate_ = date.isDate() ? std::optional(date.asDate()) : std::nullopt;
}

}  // namespace orvik::weibo
