/*
 * Builds a controller's view on first use and keeps view and controller linked both ways. view()
 * runs loadView once, falls back to a screen-sized plain view if loadView set none, then calls
 * viewDidLoad; setView keeps the view's weak back-reference pointing at the controller that holds
 * it.
 */
#include "platform/ui/view_controller.h"

#include "platform/device/device.h"

namespace platform {

Rect MainScreenBounds() {
  Screen screen;
  if (auto device = Device::current()) screen = device->screen();
  return Rect(0, 0, screen.width, screen.height);
}

ViewController::~ViewController() = default;

std::shared_ptr<View> ViewController::view() {
  if (!view_ && !loading_) {
    // viewDidLoad may ask for the view again; it is there by then.
    loading_ = true;
    loadView();
    if (!view_) setView(std::make_shared<View>(MainScreenBounds()));
    loading_ = false;
    viewDidLoad();
  }
  return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
  // The old view's back-reference is cleared only if it still points here, so a view since handed
  // to another controller keeps its link.
  if (view_ && view_->controller_.lock().get() == this) view_->controller_.reset();
  view_ = std::move(view);
  if (view_) view_->controller_ = sharedAs<ViewController>();
}

void ViewController::loadView() { setView(std::make_shared<View>(MainScreenBounds())); }

std::shared_ptr<Responder> ViewController::nextResponder() const {
  return view_ ? view_->superview() : nullptr;
}

}  // namespace platform
