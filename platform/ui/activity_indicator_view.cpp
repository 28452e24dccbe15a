/*
 * Keeps the indicator's visibility tied to its animating flag: starting always shows it, while
 * stopping hides it only when hidesWhenStopped is set.
 */
#include "platform/ui/activity_indicator_view.h"

namespace platform {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style)
    : View(style == ActivityIndicatorViewStyle::kWhiteLarge ? Rect(0, 0, 37, 37)
                                                            : Rect(0, 0, 20, 20)),
      style_(style) {
  setUserInteractionEnabled(false);
  setHidden(true);
}

void ActivityIndicatorView::startAnimating() {
  animating_ = true;
  setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
  animating_ = false;
  if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
  hidesWhenStopped_ = hides;
  // The new setting takes effect at once: turning it on while stopped hides the view, and turning
  // it off shows the view even when stopped.
  setHidden(hides && !animating_);
}

void ActivityIndicatorView::addJSONMembers(Dictionary& out) const {
  out.set("animating", animating_);
}

}  // namespace platform
