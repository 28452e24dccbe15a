/*
 * Describes WBProvideMessageForWeiboRequest in kClass: its parent WBBaseRequest, the kind
 * "request", WBProvideMessageForWeiboResponse as its reply class, and Make, which builds a blank
 * instance.
 */
#include "bridges/weibo/wb_provide_message_for_weibo_request.h"

#include "bridges/weibo/wb_provide_message_for_weibo_response.h"

namespace orvik::weibo {

namespace {
std::shared_ptr<WBDataTransferObject> Make() {
  return std::make_shared<WBProvideMessageForWeiboRequest>();
}
}  // namespace

const WBTransferClass WBProvideMessageForWeiboRequest::kClass = {
    "WBProvideMessageForWeiboRequest", &WBBaseRequest::kClass, "request",
    &WBProvideMessageForWeiboResponse::kClass, &Make};

std::shared_ptr<WBProvideMessageForWeiboRequest> WBProvideMessageForWeiboRequest::request() {
  return std::make_shared<WBProvideMessageForWeiboRequest>();
}

}  // namespace orvik::weibo
