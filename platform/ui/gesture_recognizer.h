// Gesture recognizers attached to views. Only taps are recognised headless:
// the touch simulation offers each touch to the recognizers of the touched
// view and its ancestors, and a tap recognizer whose gesture completes sends
// its action to its target.
#ifndef ORVIK_PLATFORM_UI_GESTURE_RECOGNIZER_H_
#define ORVIK_PLATFORM_UI_GESTURE_RECOGNIZER_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"

namespace platform {

class View;

enum class GestureRecognizerState { kPossible, kBegan, kChanged, kEnded, kCancelled, kFailed };
inline constexpr GestureRecognizerState kGestureRecognizerStateRecognized =
    GestureRecognizerState::kEnded;

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
 public:
  using Action = std::function<void(GestureRecognizer& sender)>;

  // initWithTarget:action: — the target is not owned: once it is gone the
  // action is skipped. A null target means the action stands alone.
  GestureRecognizer(std::weak_ptr<const void> target, Action action);
  virtual ~GestureRecognizer() = default;

  virtual std::string className() const { return "UIGestureRecognizer"; }

  void addTarget_action(std::weak_ptr<const void> target, Action action);

  // The view it is attached to (not owned; the view owns its recognizers).
  std::shared_ptr<View> view() const { return view_.lock(); }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  // Whether the touched view gets touchesCancelled instead of touchesEnded
  // when the gesture is recognised (default true).
  bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
  void setCancelsTouchesInView(bool c) { cancelsTouchesInView_ = c; }
  GestureRecognizerState state() const { return state_; }
  // Where the gesture happened, in the view's coordinates (the window's for
  // a null view).
  Point locationInView(const View* view) const;

  // Called by the touch simulation: the touch went down at `windowPoint`,
  // moved, and ended or was cancelled. Returns true when the gesture is
  // recognised by this end (the actions are then sent by `fire`).
  virtual void touchBegan(Point windowPoint) = 0;
  virtual void touchMoved(Point windowPoint) = 0;
  virtual bool touchEnded(Point windowPoint) = 0;
  virtual void touchCancelled();
  // Sends the actions to the live targets, then resets to possible.
  void fire();

 protected:
  void setState(GestureRecognizerState s) { state_ = s; }
  Point location_;

 private:
  friend class View;
  void setView(const std::shared_ptr<View>& view) { view_ = view; }

  struct Target {
    std::weak_ptr<const void> target;
    bool hasTarget;
    Action action;
  };
  std::vector<Target> targets_;
  std::weak_ptr<View> view_;
  bool enabled_ = true;
  bool cancelsTouchesInView_ = true;
  GestureRecognizerState state_ = GestureRecognizerState::kPossible;
};

class TapGestureRecognizer : public GestureRecognizer {
 public:
  // A finger that moves further than this from where it went down is not a tap.
  static constexpr double kAllowableMovement = 10;

  TapGestureRecognizer(std::weak_ptr<const void> target, Action action)
      : GestureRecognizer(std::move(target), std::move(action)) {}
  std::string className() const override { return "UITapGestureRecognizer"; }

  // Taps in a row needed; only single taps are simulated, so a recognizer
  // asking for more never fires.
  int numberOfTapsRequired() const { return tapsRequired_; }
  void setNumberOfTapsRequired(int n) { tapsRequired_ = n; }

  void touchBegan(Point windowPoint) override;
  void touchMoved(Point windowPoint) override;
  bool touchEnded(Point windowPoint) override;

 private:
  Point start_;
  int tapsRequired_ = 1;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_UI_GESTURE_RECOGNIZER_H_
