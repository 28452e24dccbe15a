// Objects that take part in touch handling (views and view controllers), and
// the touches and events handed to them. A responder that does not handle a
// touch passes it on to its next responder: a view's controller when it is
// the controller's view, else its superview.
#ifndef ORVIK_PLATFORM_UI_RESPONDER_H_
#define ORVIK_PLATFORM_UI_RESPONDER_H_

#include <memory>
#include <vector>

#include "platform/ui/geometry.h"

namespace platform {

class View;
class Window;

enum class TouchPhase { kBegan, kMoved, kStationary, kEnded, kCancelled };

// One finger on the screen. Locations are kept in window coordinates and
// converted on request.
class Touch {
 public:
  Touch(std::shared_ptr<Window> window, std::shared_ptr<View> view, Point windowLocation,
        double timestamp);

  // In the view's coordinates; in the window's when `view` is null.
  Point locationInView(const View* view) const;
  Point previousLocationInView(const View* view) const;
  // The view the touch began in (the hit-test result).
  std::shared_ptr<View> view() const { return view_; }
  std::shared_ptr<Window> window() const { return window_.lock(); }
  TouchPhase phase() const { return phase_; }
  int tapCount() const { return tapCount_; }
  double timestamp() const { return timestamp_; }

  // Moves the touch on (the touch simulation drives these).
  void moveTo(Point windowLocation, double timestamp);
  void setPhase(TouchPhase phase) { phase_ = phase; }

 private:
  std::weak_ptr<Window> window_;
  std::shared_ptr<View> view_;
  Point location_, previous_;
  double timestamp_;
  TouchPhase phase_ = TouchPhase::kBegan;
  int tapCount_ = 1;
};

using TouchSet = std::vector<std::shared_ptr<Touch>>;

class Event {
 public:
  Event(double timestamp, TouchSet touches) : timestamp_(timestamp), touches_(std::move(touches)) {}
  double timestamp() const { return timestamp_; }
  const TouchSet& allTouches() const { return touches_; }

 private:
  double timestamp_;
  TouchSet touches_;
};

class Responder : public std::enable_shared_from_this<Responder> {
 public:
  virtual ~Responder() = default;

  virtual std::shared_ptr<Responder> nextResponder() const { return nullptr; }

  // The default of each passes the touches on to the next responder.
  virtual void touchesBegan_withEvent(const TouchSet& touches, const Event* event);
  virtual void touchesMoved_withEvent(const TouchSet& touches, const Event* event);
  virtual void touchesEnded_withEvent(const TouchSet& touches, const Event* event);
  virtual void touchesCancelled_withEvent(const TouchSet& touches, const Event* event);

  // shared_from_this() of the derived type; null while the object is not
  // (yet) held by a shared_ptr.
  template <typename T>
  std::shared_ptr<T> sharedAs() {
    return std::dynamic_pointer_cast<T>(weak_from_this().lock());
  }
  template <typename T>
  std::shared_ptr<const T> sharedAs() const {
    return std::dynamic_pointer_cast<const T>(weak_from_this().lock());
  }

 protected:
  Responder() = default;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_UI_RESPONDER_H_
