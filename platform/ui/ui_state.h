// The process-wide state of the user interface: the window list and key
// window, the visible alerts, the animations still to end and the named
// image cache. Hosts that start a new app and test fixtures that replace the
// main run loop (which drops every pending animation end) reset it here.
#ifndef ORVIK_PLATFORM_UI_UI_STATE_H_
#define ORVIK_PLATFORM_UI_UI_STATE_H_

namespace platform {

void ResetUserInterfaceState();

namespace ui_internal {
// Drops the completions of block animations still running (view.cpp).
void ForgetBlockAnimations();
}  // namespace ui_internal

}  // namespace platform

#endif  // ORVIK_PLATFORM_UI_UI_STATE_H_
