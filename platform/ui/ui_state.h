// The state of the user interface as a whole: windows, alerts, animations
// and named images belong to the app's process (see platform::AppContext),
// so a new process or device starts without them.
#ifndef ORVIK_PLATFORM_UI_UI_STATE_H_
#define ORVIK_PLATFORM_UI_UI_STATE_H_

#include "platform/foundation/value.h"

namespace platform {

// The interface's part of the `show json` form: "alerts" (the visible
// alerts, oldest first: "title", "message", "buttons"), "screen" (the key
// window's view tree, laid out first; null without a key window) and, when
// the screen holds a web view, "webView" ("url", "title", "loading",
// "canGoBack").
Dictionary UserInterfaceJSON();

}  // namespace platform

#endif  // ORVIK_PLATFORM_UI_UI_STATE_H_
