// The process-wide receiver of the QQ bridge's share answers and of the
// Tencent login callbacks. The app takes no action on any of them: a share's
// outcome is not shown to the user.
#ifndef ORVIK_APP_SHARE_OV_SHARE_DELEGATE_CENTER_H_
#define ORVIK_APP_SHARE_OV_SHARE_DELEGATE_CENTER_H_

#include <memory>

#include "bridges/qq/qq_api_interface_delegate.h"
#include "bridges/qq/tencent_session_delegate.h"

namespace orvik::app {

class OVShareDelegateCenter : public orvik::qq::QQApiInterfaceDelegate,
                              public orvik::qq::TencentSessionDelegate {
 public:
  static std::shared_ptr<OVShareDelegateCenter> sharedDelegate();

  // QQApiInterfaceDelegate.
  void onReq(const std::shared_ptr<orvik::qq::QQBaseReq>&) override {}
  void onResp(const std::shared_ptr<orvik::qq::QQBaseResp>&) override {}
  void isOnlineResponse(const platform::Dictionary&) override {}
  // TencentSessionDelegate.
  void tencentDidLogin() override {}
  void tencentDidNotLogin(bool) override {}
  void tencentDidNotNetWork() override {}
};

}  // namespace orvik::app

#endif  // ORVIK_APP_SHARE_OV_SHARE_DELEGATE_CENTER_H_
