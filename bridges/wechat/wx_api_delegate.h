// The receiver of what WeChat sends back: requests WeChat starts (onReq) and
// answers to what this app sent (onResp). Both operations are optional; a
// receiver that does not take one says so through respondsTo..., and the
// facade then does not call it.
#ifndef ORVIK_BRIDGES_WECHAT_WX_API_DELEGATE_H_
#define ORVIK_BRIDGES_WECHAT_WX_API_DELEGATE_H_

#include <memory>

#include "bridges/wechat/base_req.h"
#include "bridges/wechat/base_resp.h"

namespace orvik::wechat {

class WXApiDelegate {
 public:
  virtual ~WXApiDelegate() = default;

  virtual void onReq(const std::shared_ptr<BaseReq>& /*req*/) {}
  virtual void onResp(const std::shared_ptr<BaseResp>& /*resp*/) {}

  virtual bool respondsToOnReq() const { return true; }
  virtual bool respondsToOnResp() const { return true; }
};

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_WX_API_DELEGATE_H_
