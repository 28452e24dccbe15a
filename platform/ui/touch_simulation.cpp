/*
 * Drives one simulated finger through begin, optional moves, and then end or cancel. begin lays
 * out and hit-tests the window, records the touched view in a Touch, and snapshots the enabled
 * gesture recognizers that every later step reports to. Each step goes to those recognizers first
 * and then to the touched view, with an Event stamped with the run loop's current time. The done_
 * flag lets end or cancel run once, and the destructor cancels a touch that was never finished.
 */
#include "platform/ui/touch_simulation.h"

#include "platform/runtime/run_loop.h"
#include "platform/ui/control.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/window.h"

namespace platform {

std::unique_ptr<SimulatedTouch> SimulatedTouch::begin(const std::shared_ptr<Window>& window,
                                                      Point windowPoint) {
  if (!window) return nullptr;
  window->layoutIfNeeded();
  auto view = window->hitTest_withEvent(windowPoint, nullptr);
  if (!view) return nullptr;
  double now = RunLoop::main().now();
  auto touch = std::make_shared<Touch>(window, view, windowPoint, now);

  std::vector<std::shared_ptr<GestureRecognizer>> recognizers;
  // When the hit view is a control, only its own recognizers are collected; otherwise the
  // recognizers of every ancestor up to the root are collected too, innermost view first.
  bool isControl = std::dynamic_pointer_cast<Control>(view) != nullptr;
  for (auto v = view; v; v = v->superview()) {
    if (isControl && v != view) break;
    for (const auto& r : v->gestureRecognizers())
      if (r->isEnabled()) recognizers.push_back(r);
  }
  // The constructor is private, so std::make_unique cannot reach it.
  std::unique_ptr<SimulatedTouch> sim(new SimulatedTouch(window, touch, std::move(recognizers)));
  // Recognizers hear the touch begin before the view does.
  for (const auto& r : sim->recognizers_) r->touchBegan(windowPoint);
  Event event = sim->eventNow();
  view->touchesBegan_withEvent({touch}, &event);
  return sim;
}

SimulatedTouch::SimulatedTouch(std::shared_ptr<Window> window, std::shared_ptr<Touch> touch,
                               std::vector<std::shared_ptr<GestureRecognizer>> recognizers)
    : window_(std::move(window)), touch_(std::move(touch)), recognizers_(std::move(recognizers)) {}

SimulatedTouch::~SimulatedTouch() {
  // A finger left on the glass when the simulation is dropped is taken away.
  if (!done_) cancel();
}

Event SimulatedTouch::eventNow() const { return Event(RunLoop::main().now(), {touch_}); }

std::shared_ptr<View> SimulatedTouch::view() const { return touch_->view(); }

void SimulatedTouch::moveTo(Point windowPoint) {
  if (done_) return;
  touch_->moveTo(windowPoint, RunLoop::main().now());
  // Moves reach the recognizers before the view, as each step does.
  for (const auto& r : recognizers_) r->touchMoved(windowPoint);
  Event event = eventNow();
  touch_->view()->touchesMoved_withEvent({touch_}, &event);
}

void SimulatedTouch::end() {
  if (done_) return;
  done_ = true;
  Point at = touch_->locationInView(nullptr);
  std::shared_ptr<GestureRecognizer> recognized;
  // The first recognizer in collection order, innermost view first, whose touchEnded reports
  // recognition wins. Every recognizer after it is cancelled without being asked; the ones before
  // it have already answered touchEnded.
  for (const auto& r : recognizers_) {
    if (recognized) {
      r->touchCancelled();
      continue;
    }
    if (r->touchEnded(at)) recognized = r;
  }
  touch_->setPhase(TouchPhase::kEnded);
  Event event = eventNow();
  auto view = touch_->view();
  // When the winner cancels touches in the view, the phase is switched to cancelled and the view
  // gets touchesCancelled instead of touchesEnded.
  if (recognized && recognized->cancelsTouchesInView()) {
    touch_->setPhase(TouchPhase::kCancelled);
    view->touchesCancelled_withEvent({touch_}, &event);
  } else {
    view->touchesEnded_withEvent({touch_}, &event);
  }
  // The recognizer fires only after the view has heard the end or the cancel.
  if (recognized) recognized->fire();
}

void SimulatedTouch::cancel() {
  if (done_) return;
  done_ = true;
  // Cancelling reaches every collected recognizer, whatever its state.
  for (const auto& r : recognizers_) r->touchCancelled();
  touch_->setPhase(TouchPhase::kCancelled);
  Event event = eventNow();
  touch_->view()->touchesCancelled_withEvent({touch_}, &event);
}

std::shared_ptr<View> SimulateTap(const std::shared_ptr<Window>& window, Point windowPoint) {
  auto touch = SimulatedTouch::begin(window, windowPoint);
  if (!touch) return nullptr;
  // Read before end, because the touched view is what the tap returns.
  auto view = touch->view();
  touch->end();
  return view;
}

std::shared_ptr<View> SimulateTapOnView(const std::shared_ptr<View>& view) {
  if (!view) return nullptr;
  auto window = view->window();
  if (!window) return nullptr;
  window->layoutIfNeeded();
  Rect b = view->bounds();
  // The bounds centre is converted through every ancestor, including bounds origins and
  // transforms, into window coordinates; hit testing at that point may pick a view on top.
  Point centre = view->convertPoint_toView({b.midX(), b.midY()}, nullptr);
  return SimulateTap(window, centre);
}

}  // namespace platform
