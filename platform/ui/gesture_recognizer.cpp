/*
 * Implements target–action bookkeeping and the single-tap state machine. The touch simulation
 * calls touchBegan, touchMoved, then touchEnded; when touchEnded returns true it calls `fire`,
 * which runs the actions and puts the recognizer back to possible.
 */
#include "platform/ui/gesture_recognizer.h"

#include <cmath>

#include "platform/ui/view.h"

namespace platform {

namespace {

bool IsSet(const std::weak_ptr<const void>& p) {
  // A weak pointer that never pointed anywhere compares equal to an empty one.
  std::weak_ptr<const void> empty;
  // owner_before is false both ways only when `p` shares ownership with an empty pointer, meaning
  // it was never assigned. A target that has already expired still counts as set, so its action is
  // skipped later.
  return p.owner_before(empty) || empty.owner_before(p);
}

}  // namespace

GestureRecognizer::GestureRecognizer(std::weak_ptr<const void> target, Action action) {
  addTarget_action(std::move(target), std::move(action));
}

void GestureRecognizer::addTarget_action(std::weak_ptr<const void> target, Action action) {
  // An empty action is dropped, so every stored entry is callable.
  if (!action) return;
  bool hasTarget = IsSet(target);
  targets_.push_back({std::move(target), hasTarget, std::move(action)});
}

Point GestureRecognizer::locationInView(const View* view) const {
  return view ? view->convertPoint_fromView(location_, nullptr) : location_;
}

void GestureRecognizer::touchCancelled() { state_ = GestureRecognizerState::kCancelled; }

void GestureRecognizer::fire() {
  // The actions may detach or release this recognizer.
  auto self = shared_from_this();
  // The copy keeps iteration valid if an action adds targets, and `self` keeps this object alive
  // until the loop ends.
  std::vector<Target> targets = targets_;
  for (const Target& t : targets) {
    if (t.hasTarget) {
      // Holding `alive` keeps the target from being destroyed while its action runs.
      auto alive = t.target.lock();
      if (!alive) continue;
      t.action(*this);
    } else {
      t.action(*this);
    }
  }
  state_ = GestureRecognizerState::kPossible;
}

void TapGestureRecognizer::touchBegan(Point windowPoint) {
  setState(GestureRecognizerState::kPossible);
  start_ = windowPoint;
  location_ = windowPoint;
}

void TapGestureRecognizer::touchMoved(Point windowPoint) {
  if (std::hypot(windowPoint.x - start_.x, windowPoint.y - start_.y) > kAllowableMovement)
    setState(GestureRecognizerState::kFailed);
}

bool TapGestureRecognizer::touchEnded(Point windowPoint) {
  // Checking the final point first means a finger that slid away just before lifting is not a tap.
  touchMoved(windowPoint);
  if (state() == GestureRecognizerState::kFailed || tapsRequired_ != 1) {
    setState(GestureRecognizerState::kFailed);
    return false;
  }
  location_ = windowPoint;
  setState(kGestureRecognizerStateRecognized);
  return true;
}

}  // namespace platform
