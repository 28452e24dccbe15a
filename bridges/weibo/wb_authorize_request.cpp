/*
 * Registers the authorisation request's class, pairing it with WBAuthorizeResponse and a factory,
 * and adds the redirect address and scope to the base request's checks and record storage.
 */
#include "bridges/weibo/wb_authorize_request.h"

#include "bridges/weibo/wb_authorize_response.h"
#include "platform/foundation/text.h"

namespace orvik::weibo {

namespace {
std::shared_ptr<WBDataTransferObject> Make() { return std::make_shared<WBAuthorizeRequest>(); }
}  // namespace

const WBTransferClass WBAuthorizeRequest::kClass = {"WBAuthorizeRequest", &WBBaseRequest::kClass,
                                                    "request", &WBAuthorizeResponse::kClass, &Make};

std::shared_ptr<WBAuthorizeRequest> WBAuthorizeRequest::request() {
  return std::make_shared<WBAuthorizeRequest>();
}

std::optional<std::string> WBAuthorizeRequest::validate() const {
  // The base request's checks run first, and their message wins.
  if (auto message = WBBaseRequest::validate()) return message;
  // Counts UTF-16 units, so 1024 passes and 1025 fails; a missing redirect address also fails,
  // while scope may be absent.
  if (!redirectURI_ || platform::UTF16Length(*redirectURI_) > 1024) {
    return "认证请求中的redirectURI不能为空且长度小于1K";
  }
  if (scope_ && platform::UTF16Length(*scope_) > 1024) return "认证请求中的scope长度小于1K";
  return std::nullopt;
}

void WBAuthorizeRequest::storeToDictionary(platform::Dictionary& dictionary) const {
  WBBaseRequest::storeToDictionary(dictionary);
  // Only present values are written, so an absent field leaves no key in the record.
  if (redirectURI_) dictionary.set("redirectURI", *redirectURI_);
  if (scope_) dictionary.set("scope", *scope_);
}

void WBAuthorizeRequest::loadFromDictionary(const platform::Dictionary& dictionary) {
  WBBaseRequest::loadFromDictionary(dictionary);
  // Both fields are overwritten from the record rather than kept from before.
  redirectURI_ = dictionary.get("redirectURI").toString();
  scope_ = dictionary.get("scope").toString();
}

}  // namespace orvik::weibo
