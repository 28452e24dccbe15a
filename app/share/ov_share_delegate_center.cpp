/*
 * Returns the process's single delegate center, kept by the current app context.
 */
#include "app/share/ov_share_delegate_center.h"

#include "platform/device/app_context.h"

namespace orvik::app {

std::shared_ptr<OVShareDelegateCenter> OVShareDelegateCenter::sharedDelegate() {
  return platform::AppContext::Current()->get<OVShareDelegateCenter>();
}

}  // namespace orvik::app
