/*
 * Keeps an ordered list of target-action entries, each with an event mask, and a touch-tracking
 * state that turns touch callbacks into control events while driving the highlighted flag. A
 * moved, ended or cancelled touch does nothing unless an enabled began set tracking_ first. The
 * enabled, selected and highlighted flags combine into state() and are reported to subclasses
 * through stateDidChange. Touch handlers and dispatch hold a shared reference to the control, so
 * an action that drops the control's last owner does not destroy it mid-call.
 */
#include "platform/ui/control.h"

namespace platform {

namespace {

// Compares control blocks, not pointees, so a target that has since expired still counts as set.
bool IsSet(const std::weak_ptr<const void>& p) {
  std::weak_ptr<const void> empty;
  return p.owner_before(empty) || empty.owner_before(p);
}

// Two weak pointers are the same owner when neither orders before the other, which means they
// share a control block, as aliasing pointers into one object do.
bool SameOwner(const std::weak_ptr<const void>& a, const std::weak_ptr<const void>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

void Control::addTarget_action_forControlEvents(std::weak_ptr<const void> target, Action action,
                                                ControlEvents events) {
  // A null action or a zero mask is dropped without error. hasTarget is fixed now because later a
  // failed lock cannot tell an expired target from no target.
  if (!action || events == 0) return;
  bool hasTarget = IsSet(target);
  actions_.push_back({std::move(target), hasTarget, std::move(action), events});
}

void Control::removeTarget_action_forControlEvents(const std::weak_ptr<const void>& target,
                                                   ControlEvents events) {
  // An empty target matches every entry. Only the given bits are cleared, and an entry goes when
  // none remain. Example: removing TouchDown from an entry for TouchDown|TouchUpInside (0x41)
  // leaves 0x40.
  bool any = !IsSet(target);
  for (auto it = actions_.begin(); it != actions_.end();) {
    if (any || SameOwner(it->target, target)) {
      it->events &= ~events;
      if (it->events == 0) {
        it = actions_.erase(it);
        continue;
      }
    }
    ++it;
  }
}

ControlEvents Control::allControlEvents() const {
  ControlEvents all = 0;
  // Entries whose target has expired still add their events.
  for (const Entry& e : actions_) all |= e.events;
  return all;
}

void Control::sendActionsForControlEvents(ControlEvents events) {
  // An action may release the control or change its actions.
  auto self = sharedAs<Control>();
  // Dispatch runs over a copy, so actions added during this pass wait for the next one. An entry
  // removed by an earlier action still runs in this pass.
  std::vector<Entry> entries = actions_;
  for (const Entry& e : entries) {
    if (!(e.events & events)) continue;
    // A dead target's entry is skipped but stays in the list.
    if (e.hasTarget && !e.target.lock()) continue;
    e.action(*this);
  }
}

void Control::setEnabled(bool enabled) {
  // Setting the same value returns early, so stateDidChange fires only on a real change.
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  stateDidChange();
}

void Control::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  stateDidChange();
}

void Control::setHighlighted(bool highlighted) {
  if (highlighted_ == highlighted) return;
  highlighted_ = highlighted;
  stateDidChange();
}

// Example: highlighted and selected give 1|4 = 5; disabled alone gives 2.
ControlState Control::state() const {
  ControlState s = kControlStateNormal;
  if (highlighted_) s |= kControlStateHighlighted;
  if (!enabled_) s |= kControlStateDisabled;
  if (selected_) s |= kControlStateSelected;
  return s;
}

bool Control::touchInside(const TouchSet& touches) const {
  if (touches.empty()) return false;
  // Only the first touch counts. Its location is taken in the control's own coordinates and tested
  // against the bounds grown by kTrackingSlop on every side.
  Point p = touches.front()->locationInView(this);
  return bounds().insetBy(-kTrackingSlop, -kTrackingSlop).containsPoint(p);
}

void Control::touchesBegan_withEvent(const TouchSet&, const Event*) {
  // A control keeps its touches: they never go on up the responder chain.
  if (!enabled_) return;
  auto self = sharedAs<Control>();
  tracking_ = true;
  wasInside_ = true;
  setHighlighted(true);
  sendActionsForControlEvents(kControlEventTouchDown);
}

void Control::touchesMoved_withEvent(const TouchSet& touches, const Event*) {
  if (!tracking_) return;
  auto self = sharedAs<Control>();
  bool inside = touchInside(touches);
  setHighlighted(inside);
  ControlEvents events = inside ? kControlEventTouchDragInside : kControlEventTouchDragOutside;
  // Enter or exit is added only on crossing the edge. Example: a finger tracked inside moves out
  // and gets DragOutside|DragExit; the next move outside gets DragOutside alone.
  if (inside != wasInside_)
    events |= inside ? kControlEventTouchDragEnter : kControlEventTouchDragExit;
  wasInside_ = inside;
  sendActionsForControlEvents(events);
}

void Control::touchesEnded_withEvent(const TouchSet& touches, const Event*) {
  if (!tracking_) return;
  auto self = sharedAs<Control>();
  // Tracking and the highlight are cleared before the actions run, so an action sees the control
  // at rest.
  tracking_ = false;
  bool inside = touchInside(touches);
  setHighlighted(false);
  sendActionsForControlEvents(inside ? kControlEventTouchUpInside : kControlEventTouchUpOutside);
}

void Control::touchesCancelled_withEvent(const TouchSet&, const Event*) {
  if (!tracking_) return;
  auto self = sharedAs<Control>();
  // A cancelled touch ends tracking like a lift but sends only TouchCancel, never an up event.
  tracking_ = false;
  setHighlighted(false);
  sendActionsForControlEvents(kControlEventTouchCancel);
}

}  // namespace platform
