// What the app gives QQApiInterface to hear QQ's requests and answers. Every
// operation is optional: the defaults stand for a delegate without it.
#ifndef ORVIK_BRIDGES_QQ_QQ_API_INTERFACE_DELEGATE_H_
#define ORVIK_BRIDGES_QQ_QQ_API_INTERFACE_DELEGATE_H_

#include <memory>

#include "bridges/qq/qq_base_req.h"
#include "bridges/qq/qq_base_resp.h"
#include "platform/foundation/value.h"

namespace orvik::qq {

class QQApiInterfaceDelegate {
 public:
  virtual ~QQApiInterfaceDelegate() = default;
  virtual void onReq(const std::shared_ptr<QQBaseReq>& /*req*/) {}
  virtual void onResp(const std::shared_ptr<QQBaseResp>& /*resp*/) {}
  // Account number -> "YES" or "NO".
  virtual void isOnlineResponse(const platform::Dictionary& /*response*/) {}
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_QQ_API_INTERFACE_DELEGATE_H_
