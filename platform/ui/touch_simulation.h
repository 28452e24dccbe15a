// A finger on the headless screen, for scripts and tests: it goes down at a
// point of a window (hit testing picks the view), may move, and lifts or is
// cancelled. Each step goes first to the tap recognizers of the touched
// view and its ancestors, then to the view, which handles it or passes it up
// its responder chain. As on a phone, a control's own action wins over tap
// recognizers of the views around it, and a recognised tap cancels the
// touch in the view (unless the recognizer says otherwise).
#ifndef ORVIK_PLATFORM_UI_TOUCH_SIMULATION_H_
#define ORVIK_PLATFORM_UI_TOUCH_SIMULATION_H_

#include <memory>
#include <vector>

#include "platform/ui/geometry.h"
#include "platform/ui/responder.h"

namespace platform {

class GestureRecognizer;
class View;
class Window;

class SimulatedTouch {
 public:
  // The window is laid out first. Null when nothing at the point takes
  // touches (or the window is hidden).
  static std::unique_ptr<SimulatedTouch> begin(const std::shared_ptr<Window>& window,
                                               Point windowPoint);
  ~SimulatedTouch();
  SimulatedTouch(const SimulatedTouch&) = delete;
  SimulatedTouch& operator=(const SimulatedTouch&) = delete;

  void moveTo(Point windowPoint);
  // Lifts the finger where it is.
  void end();
  void cancel();
  // The view the touch went down in.
  std::shared_ptr<View> view() const;

 private:
  SimulatedTouch(std::shared_ptr<Window> window, std::shared_ptr<Touch> touch,
                 std::vector<std::shared_ptr<GestureRecognizer>> recognizers);
  Event eventNow() const;

  std::shared_ptr<Window> window_;
  std::shared_ptr<Touch> touch_;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
  bool done_ = false;
};

// Down and up at one point of the window. Returns the view that took the
// tap; null when nothing there takes touches.
std::shared_ptr<View> SimulateTap(const std::shared_ptr<Window>& window, Point windowPoint);
// A tap at the centre of the view, as far as it shows in its window; what
// takes it may be a view on top. Null when the view is in no window.
std::shared_ptr<View> SimulateTapOnView(const std::shared_ptr<View>& view);

}  // namespace platform

#endif  // ORVIK_PLATFORM_UI_TOUCH_SIMULATION_H_
