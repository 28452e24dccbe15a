#include "app/share/ov_share_delegate_center.h"

#include "platform/runtime/once.h"

namespace orvik::app {

std::shared_ptr<OVShareDelegateCenter> OVShareDelegateCenter::sharedDelegate() {
  static platform::OnceFlag once;
  static std::shared_ptr<OVShareDelegateCenter> instance;
  platform::DispatchOnce(once, [] { instance = std::make_shared<OVShareDelegateCenter>(); });
  return instance;
}

}  // namespace orvik::app
