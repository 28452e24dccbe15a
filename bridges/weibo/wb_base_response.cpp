/*
 * Defines the base response's transfer class record, with the transfer type "response" and no
 * response class of its own. Serialisation adds the response id, the request id and the status
 * code after the parent's keys. Reading from the pasteboard also attaches the answered request's
 * user info: first from that request on the pasteboard, else from the SDK's cache when only the
 * general pasteboard is in use.
 */
#include "bridges/weibo/wb_base_response.h"

#include "bridges/weibo/wb_base_request.h"
#include "bridges/weibo/weibo_sdk.h"

namespace orvik::weibo {

namespace {
std::shared_ptr<WBDataTransferObject> Make() { return std::make_shared<WBBaseResponse>(); }
}  // namespace

const WBTransferClass WBBaseResponse::kClass = {"WBBaseResponse", &WBDataTransferObject::kClass,
                                                "response", nullptr, &Make};

// A fresh id at construction, which is also the object id.
WBBaseResponse::WBBaseResponse() : responseID_(NewObjectID()) {}

std::shared_ptr<WBBaseResponse> WBBaseResponse::response() {
  return std::make_shared<WBBaseResponse>();
}

std::shared_ptr<WBDataTransferObject> WBBaseResponse::unSupportedObjectFromPasteboard() {
  return Make();
}

std::shared_ptr<WBBaseResponse> WBBaseResponse::objectFromPasteboardWithID_sdkVersion(
    const std::string& objectID, const std::optional<std::string>& sdkVersion) {
  auto response = std::static_pointer_cast<WBBaseResponse>(readFromPasteboard(objectID, kClass));
  // A response that is null or carries no request id is returned as it is, without request user
  // info.
  if (!response || !response->requestID()) return response;
  const std::string requestID = *response->requestID();
  // The request is looked up by the response's request id with the same SDK version.
  if (auto request = WBBaseRequest::objectFromPasteboardWithID_sdkVersion(requestID, sdkVersion)) {
    response->setRequestUserInfo(request->userInfo());
  } else if (!WeiboSDK::canAccessPrivatePasteboard()) {
    // The response took the request's place on the general pasteboard; the
    // request's user info was kept aside when it was sent.
    auto cache = WeiboSDK::requestUserInfoCache();
    // Only a dictionary entry is used; a value of any other type leaves the user info unset.
    if (const platform::Value* info = cache->find(requestID); info && info->isDictionary()) {
      response->setRequestUserInfo(info->asDictionary());
    }
    // Erased whether or not it was usable, so each cached entry serves at most one response.
    cache->erase(requestID);
  }
  return response;
}

void WBBaseResponse::storeToDictionary(platform::Dictionary& dictionary) const {
  WBDataTransferObject::storeToDictionary(dictionary);
  if (responseID_) dictionary.set("responseID", *responseID_);
  if (requestID_) dictionary.set("requestID", *requestID_);
  // Written even when 0, unlike the optional ids.
  dictionary.set("statusCode", statusCode_);
}

void WBBaseResponse::loadFromDictionary(const platform::Dictionary& dictionary) {
  WBDataTransferObject::loadFromDictionary(dictionary);
  responseID_ = dictionary.get("responseID").toString();
  requestID_ = dictionary.get("requestID").toString();
  // A missing or non-integer status reads as 0, which is success.
  statusCode_ = dictionary.get("statusCode").toInteger().value_or(0);
}

}  // namespace orvik::weibo
