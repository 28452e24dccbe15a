/*
 * Builds the interface snapshot: the visible alerts always, then the key window's laid-out view
 * tree and, when a web view is found in that tree, the web view's state.
 */
#include "platform/ui/ui_state.h"

#include "platform/ui/alert_view.h"
#include "platform/ui/image.h"
#include "platform/ui/pending_animations.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"

namespace platform {

Dictionary UserInterfaceJSON() {
  Array alerts;
  for (const auto& alert : AlertView::visibleAlerts()) alerts.push_back(alert->summaryJSON());
  Dictionary out{{"alerts", std::move(alerts)}};
  auto window = Window::keyWindow();
  if (!window) {
    // Without a key window, "screen" is still present, as null, and no web view is looked for.
    out.set("screen", Value());
    return out;
  }
  window->layoutIfNeeded();
  out.set("screen", window->toJSON());
  if (auto web = WebView::findInTree(window)) out.set("webView", web->stateJSON());
  return out;
}

}  // namespace platform
