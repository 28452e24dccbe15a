// Weibo asking this app for a message to post (Weibo starts the exchange).
#ifndef ORVIK_BRIDGES_WEIBO_WB_PROVIDE_MESSAGE_FOR_WEIBO_REQUEST_H_
#define ORVIK_BRIDGES_WEIBO_WB_PROVIDE_MESSAGE_FOR_WEIBO_REQUEST_H_

#include "bridges/weibo/wb_base_request.h"

namespace orvik::weibo {

class WBProvideMessageForWeiboRequest : public WBBaseRequest {
 public:
  static const WBTransferClass kClass;

  const WBTransferClass& transferClass() const override { return kClass; }
  static std::shared_ptr<WBProvideMessageForWeiboRequest> request();
  static const WBTransferClass& associateResponseClass() { return *kClass.responseClass; }

  bool canBeReceived() const override { return true; }
};

}  // namespace orvik::weibo

#endif  // ORVIK_BRIDGES_WEIBO_WB_PROVIDE_MESSAGE_FOR_WEIBO_REQUEST_H_
