#include "platform/ui/ui_state.h"

#include "platform/ui/alert_view.h"
#include "platform/ui/image.h"
#include "platform/ui/pending_animations.h"
#include "platform/ui/window.h"

namespace platform {

void ResetUserInterfaceState() {
  AlertView::resetAlerts();
  Window::resetWindows();
  PendingAnimations::shared().clear();
  ui_internal::ForgetBlockAnimations();
  Image::clearCache();
}

}  // namespace platform
