/*
 * Implements touches, which store locations in window coordinates, and the default responder
 * behaviour. That default forwards each touch phase along nextResponder() and stops at a responder
 * that returns null.
 */
#include "platform/ui/responder.h"

#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace platform {

// A new touch's previous location equals its first location, so the first move is measured from
// where it began. The window is held only weakly.
Touch::Touch(std::shared_ptr<Window> window, std::shared_ptr<View> view, Point windowLocation,
             double timestamp)
    : window_(window),
      view_(std::move(view)),
      location_(windowLocation),
      previous_(windowLocation),
      timestamp_(timestamp) {}

Point Touch::locationInView(const View* view) const {
  // location_ is in window coordinates and is passed to the view's conversion with a null source
  // view; with no view it is returned unchanged.
  return view ? view->convertPoint_fromView(location_, nullptr) : location_;
}

Point Touch::previousLocationInView(const View* view) const {
  return view ? view->convertPoint_fromView(previous_, nullptr) : previous_;
}

void Touch::moveTo(Point windowLocation, double timestamp) {
  // The old location becomes previous_ before it is overwritten, so previousLocationInView reports
  // where the last move started; every move sets the phase to moved.
  previous_ = location_;
  location_ = windowLocation;
  timestamp_ = timestamp;
  phase_ = TouchPhase::kMoved;
}

void Responder::touchesBegan_withEvent(const TouchSet& touches, const Event* event) {
  if (auto next = nextResponder()) next->touchesBegan_withEvent(touches, event);
}

void Responder::touchesMoved_withEvent(const TouchSet& touches, const Event* event) {
  if (auto next = nextResponder()) next->touchesMoved_withEvent(touches, event);
}

void Responder::touchesEnded_withEvent(const TouchSet& touches, const Event* event) {
  if (auto next = nextResponder()) next->touchesEnded_withEvent(touches, event);
}

void Responder::touchesCancelled_withEvent(const TouchSet& touches, const Event* event) {
  if (auto next = nextResponder()) next->touchesCancelled_withEvent(touches, event);
}

}  // namespace platform
