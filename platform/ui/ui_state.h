// The process-wide state of the user interface: the window list and key
// window, the visible alerts, the animations still to end and the named
// image cache. Hosts that start a new app and test fixtures that replace the
// main run loop (which drops every pending animation end) reset it here.
#ifndef ORVIK_PLATFORM_UI_UI_STATE_H_
#define ORVIK_PLATFORM_UI_UI_STATE_H_

#include "platform/foundation/value.h"

namespace platform {

void ResetUserInterfaceState();

// The interface's part of the `show json` form: "alerts" (the visible
// alerts, oldest first: "title", "message", "buttons"), "screen" (the key
// window's view tree, laid out first; null without a key window) and, when
// the screen holds a web view, "webView" ("url", "title", "loading",
// "canGoBack").
Dictionary UserInterfaceJSON();

namespace ui_internal {
// Drops the completions of block animations still running (view.cpp).
void ForgetBlockAnimations();
}  // namespace ui_internal

}  // namespace platform

#endif  // ORVIK_PLATFORM_UI_UI_STATE_H_
