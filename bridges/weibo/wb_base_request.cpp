/*
 * Defines the base request's transfer class record, which links it to its parent class, the
 * transfer type "request", WBBaseResponse as the class of its answers, and a factory.
 * Serialisation adds "requestID" after the parent's keys. `canAssociateWithResponse` checks an
 * incoming response's class and app against this request.
 */
#include "bridges/weibo/wb_base_request.h"

#include "bridges/weibo/wb_base_response.h"
#include "bridges/weibo/weibo_sdk_3rd_app.h"

namespace orvik::weibo {

namespace {
std::shared_ptr<WBDataTransferObject> Make() { return std::make_shared<WBBaseRequest>(); }
}  // namespace

// Fields in order: name, parent class, transfer type, class of the expected response, factory.
const WBTransferClass WBBaseRequest::kClass = {"WBBaseRequest", &WBDataTransferObject::kClass,
                                               "request", &WBBaseResponse::kClass, &Make};

// Each new request gets a fresh id at construction, and that id is also its object id.
WBBaseRequest::WBBaseRequest() : requestID_(NewObjectID()) {}

std::shared_ptr<WBBaseRequest> WBBaseRequest::request() {
  return std::make_shared<WBBaseRequest>();
}

std::shared_ptr<WBDataTransferObject> WBBaseRequest::unSupportedObjectFromPasteboard() {
  return Make();
}

std::shared_ptr<WBBaseRequest> WBBaseRequest::objectFromPasteboardWithID_sdkVersion(
    const std::string& objectID, const std::optional<std::string>&) {
  return std::static_pointer_cast<WBBaseRequest>(readFromPasteboard(objectID, kClass));
}

void WBBaseRequest::storeToDictionary(platform::Dictionary& dictionary) const {
  WBDataTransferObject::storeToDictionary(dictionary);
  if (requestID_) dictionary.set("requestID", *requestID_);
}

void WBBaseRequest::loadFromDictionary(const platform::Dictionary& dictionary) {
  WBDataTransferObject::loadFromDictionary(dictionary);
  // A missing or non-text "requestID" clears the id rather than keeping the one made in the
  // constructor.
  requestID_ = dictionary.get("requestID").toString();
}

bool WBBaseRequest::canAssociateWithResponse(const WBBaseResponse& response) const {
  const WBTransferClass* responseClass = transferClass().responseClass;
  // Uses the dynamic transfer class, so a subclass with its own response class is checked against
  // that class. A response of any subclass of it also matches; a class with no response class
  // matches nothing.
  if (responseClass == nullptr || !response.transferClass().isSubclassOf(*responseClass)) {
    return false;
  }
  // Both apps absent counts as a match; only one side having an app does not.
  if (!app() && !response.app()) return true;
  return app() && response.app() && app()->isEqual(*response.app());
}

}  // namespace orvik::weibo
