/*
 * Answers the two questions asked of a transfer class. Ancestry is found by following superclass
 * pointers. Lookup by wire name scans a fixed table of the bridge's nine classes.
 */
#include "bridges/weibo/wb_transfer_class.h"

#include "bridges/weibo/wb_authorize_request.h"
#include "bridges/weibo/wb_authorize_response.h"
#include "bridges/weibo/wb_provide_message_for_weibo_request.h"
#include "bridges/weibo/wb_provide_message_for_weibo_response.h"
#include "bridges/weibo/wb_send_message_to_weibo_request.h"
#include "bridges/weibo/wb_send_message_to_weibo_response.h"

namespace orvik::weibo {

bool WBTransferClass::isSubclassOf(const WBTransferClass& other) const {
  // Starts at this, so every class counts as a subclass of itself; the chain ends at a null
  // superclass.
  for (const WBTransferClass* c = this; c != nullptr; c = c->superclass) {
    if (c == &other) return true;
  }
  return false;
}

const WBTransferClass* WBTransferClass::named(std::string_view name) {
  // The names are part of the wire format: only these can be created.
  static const WBTransferClass* const kClasses[] = {
      &WBDataTransferObject::kClass,
      &WBBaseRequest::kClass,
      &WBBaseResponse::kClass,
      &WBAuthorizeRequest::kClass,
      &WBAuthorizeResponse::kClass,
      &WBSendMessageToWeiboRequest::kClass,
      &WBSendMessageToWeiboResponse::kClass,
      &WBProvideMessageForWeiboRequest::kClass,
      &WBProvideMessageForWeiboResponse::kClass,
  };
  for (const WBTransferClass* c : kClasses) {
    // Compares text, not pointers; the first match wins, and an unknown name gives null.
    if (name == c->name) return c;
  }
  return nullptr;
}

}  // namespace orvik::weibo
