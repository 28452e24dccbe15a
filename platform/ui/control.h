// Views that turn touches into actions (buttons): target-action per control
// event, and the highlighted / selected / enabled states.
#ifndef ORVIK_PLATFORM_UI_CONTROL_H_
#define ORVIK_PLATFORM_UI_CONTROL_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/ui/view.h"

namespace platform {

using ControlEvents = uint32_t;
inline constexpr ControlEvents kControlEventTouchDown = 1 << 0;
inline constexpr ControlEvents kControlEventTouchDownRepeat = 1 << 1;
inline constexpr ControlEvents kControlEventTouchDragInside = 1 << 2;
inline constexpr ControlEvents kControlEventTouchDragOutside = 1 << 3;
inline constexpr ControlEvents kControlEventTouchDragEnter = 1 << 4;
inline constexpr ControlEvents kControlEventTouchDragExit = 1 << 5;
inline constexpr ControlEvents kControlEventTouchUpInside = 1 << 6;
inline constexpr ControlEvents kControlEventTouchUpOutside = 1 << 7;
inline constexpr ControlEvents kControlEventTouchCancel = 1 << 8;
inline constexpr ControlEvents kControlEventValueChanged = 1 << 12;
inline constexpr ControlEvents kControlEventAllTouchEvents = 0x0fff;
inline constexpr ControlEvents kControlEventAllEvents = 0xffffffff;

using ControlState = uint32_t;
inline constexpr ControlState kControlStateNormal = 0;
inline constexpr ControlState kControlStateHighlighted = 1 << 0;
inline constexpr ControlState kControlStateDisabled = 1 << 1;
inline constexpr ControlState kControlStateSelected = 1 << 2;

class Control : public View {
 public:
  using Action = std::function<void(Control& sender)>;

  Control() = default;
  explicit Control(const Rect& frame) : View(frame) {}
  std::string className() const override { return "UIControl"; }

  // The target is not owned: once it is gone its actions are skipped. An
  // empty target (std::weak_ptr<const void>{}) means the action stands alone.
  void addTarget_action_forControlEvents(std::weak_ptr<const void> target, Action action,
                                         ControlEvents events);
  // Drops the target's actions for the events (every action of the events
  // for an empty target).
  void removeTarget_action_forControlEvents(const std::weak_ptr<const void>& target,
                                            ControlEvents events);
  // The events that have at least one action.
  ControlEvents allControlEvents() const;
  // Sends the actions registered for any of the events, in the order added.
  void sendActionsForControlEvents(ControlEvents events);

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool enabled);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);
  ControlState state() const;

  // A finger that strays this far outside the bounds still counts as inside.
  static constexpr double kTrackingSlop = 70;

  void touchesBegan_withEvent(const TouchSet& touches, const Event* event) override;
  void touchesMoved_withEvent(const TouchSet& touches, const Event* event) override;
  void touchesEnded_withEvent(const TouchSet& touches, const Event* event) override;
  void touchesCancelled_withEvent(const TouchSet& touches, const Event* event) override;

 protected:
  // Called after the state changed, for subclasses that show it.
  virtual void stateDidChange() {}

 private:
  bool touchInside(const TouchSet& touches) const;

  struct Entry {
    std::weak_ptr<const void> target;
    bool hasTarget;
    Action action;
    ControlEvents events;
  };
  std::vector<Entry> actions_;
  bool enabled_ = true;
  bool selected_ = false;
  bool highlighted_ = false;
  bool tracking_ = false;
  bool wasInside_ = false;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_UI_CONTROL_H_
