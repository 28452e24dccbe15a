// The process-wide receiver of the QQ bridge's share answers and of the
// Tencent login callbacks. The app takes no action on any of them: a share's
// outcome is not shown to the user.
#ifndef ORVIK_APP_SHARE_OV_SHARE_DELEGATE_CENTER_H_
#define ORVIK_APP_SHARE_OV_SHARE_DELEGATE_CENTER_H_

#include <memory>

namespace orvik::app {

class OVShareDelegateCenter {
 public:
  static std::shared_ptr<OVShareDelegateCenter> sharedDelegate();

  // QQApiInterfaceDelegate and TencentSessionDelegate. The QQ bridge's
  // request and response types arrive with its issue; until then the
  // callbacks take them as opaque pointers.
  void onReq(const void* /*request*/) {}
  void onResp(const void* /*response*/) {}
  void isOnlineResponse(const void* /*response*/) {}
  void tencentDidLogin() {}
  void tencentDidNotLogin(bool /*cancelled*/) {}
  void tencentDidNotNetWork() {}
};

}  // namespace orvik::app

#endif  // ORVIK_APP_SHARE_OV_SHARE_DELEGATE_CENTER_H_
