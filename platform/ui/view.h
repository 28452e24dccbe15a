// The headless view tree. A view has a frame in its superview's coordinates
// (kept by its layer as bounds, position and transform), alpha, hidden, a
// background colour, a tag, subviews in stacking order (bottom first) and
// gesture recognizers. Nothing is drawn: the tree is what scripts and tests
// inspect (`toJSON`, the `show json` view form) and what touches are
// delivered through (hit testing).
//
// Views are made with std::make_shared and used on the main thread only. A
// view owns its subviews; its superview is not owned.
#ifndef ORVIK_PLATFORM_UI_VIEW_H_
#define ORVIK_PLATFORM_UI_VIEW_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/value.h"
#include "platform/ui/color.h"
#include "platform/ui/geometry.h"
#include "platform/ui/layer.h"
#include "platform/ui/responder.h"

namespace platform {

class GestureRecognizer;
class ViewController;
class Window;

// Options of block animations: the pacing curve (one of the four) and flags
// that are accepted and recorded but change nothing headless.
using ViewAnimationOptions = uint32_t;
inline constexpr ViewAnimationOptions kViewAnimationOptionBeginFromCurrentState = 1 << 2;
inline constexpr ViewAnimationOptions kViewAnimationOptionAllowUserInteraction = 1 << 1;
inline constexpr ViewAnimationOptions kViewAnimationOptionCurveEaseInOut = 0 << 16;
inline constexpr ViewAnimationOptions kViewAnimationOptionCurveEaseIn = 1 << 16;
inline constexpr ViewAnimationOptions kViewAnimationOptionCurveEaseOut = 2 << 16;
inline constexpr ViewAnimationOptions kViewAnimationOptionCurveLinear = 3 << 16;

class View : public Responder {
 public:
  View();
  // initWithFrame:
  explicit View(const Rect& frame);
  ~View() override;
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  // The system's class name for the view form ("UIView"); app subclasses
  // return their own ("RadialMenuItem").
  virtual std::string className() const { return "UIView"; }

  // ---- Geometry. Frame and center are in the superview's coordinates.
  Rect frame() const { return layer_->frame(); }
  virtual void setFrame(const Rect& frame);
  Rect bounds() const { return layer_->bounds(); }
  virtual void setBounds(const Rect& bounds);
  Point center() const { return layer_->position(); }
  void setCenter(Point center);
  AffineTransform transform() const { return layer_->affineTransform(); }
  void setTransform(const AffineTransform& transform);
  double alpha() const { return layer_->opacity(); }
  void setAlpha(double alpha);
  bool isHidden() const { return layer_->isHidden(); }
  virtual void setHidden(bool hidden);
  const ColorPtr& backgroundColor() const { return backgroundColor_; }
  virtual void setBackgroundColor(ColorPtr color);
  int64_t tag() const { return tag_; }
  void setTag(int64_t tag) { tag_ = tag; }
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }
  bool clipsToBounds() const { return layer_->masksToBounds(); }
  void setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }
  Layer& layer() const { return *layer_; }
  const std::shared_ptr<Layer>& layerPtr() const { return layer_; }

  // ---- The tree.
  std::shared_ptr<View> superview() const { return superview_.lock(); }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  // The window the view is in (itself for a window); null when not in one.
  virtual std::shared_ptr<Window> window() const;
  // Each of these first takes the view out of its current superview. They
  // refuse (returning false, changing nothing) a null view, the view itself
  // or one of its ancestors (which would make a cycle), and a sibling that
  // is not a subview of this view. Adding a subview that is already one
  // moves it to the top.
  bool addSubview(const std::shared_ptr<View>& view);
  // The index is clamped to the number of subviews.
  bool insertSubview_atIndex(const std::shared_ptr<View>& view, size_t index);
  bool insertSubview_belowSubview(const std::shared_ptr<View>& view, const View* sibling);
  bool insertSubview_aboveSubview(const std::shared_ptr<View>& view, const View* sibling);
  bool bringSubviewToFront(const View* view);
  bool sendSubviewToBack(const View* view);
  void removeFromSuperview();
  bool isDescendantOfView(const View* view) const;
  // The view itself or the first descendant (depth first, in stacking
  // order) with the tag; null when none has it.
  std::shared_ptr<View> viewWithTag(int64_t tag);

  // Hooks around tree changes, for subclasses.
  virtual void didAddSubview(const std::shared_ptr<View>& /*subview*/) {}
  virtual void willRemoveSubview(const std::shared_ptr<View>& /*subview*/) {}
  virtual void willMoveToSuperview(const std::shared_ptr<View>& /*newSuperview*/) {}
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(const std::shared_ptr<Window>& /*newWindow*/) {}
  virtual void didMoveToWindow() {}

  // ---- Layout. A view asks for layout when it is added to a superview,
  // gets a subview or changes size; the pass runs layoutSubviews on every
  // view that asked, top down, when layoutIfNeeded is called. Windows lay
  // themselves out before every hit test and view-form snapshot, as a phone
  // lays out before each touch and frame.
  void setNeedsLayout() { needsLayout_ = true; }
  bool needsLayout() const { return needsLayout_; }
  void layoutIfNeeded();
  virtual void layoutSubviews() {}

  // ---- Coordinates and hit testing.
  // Converts between this view's coordinates and another view's in the same
  // window, or the window's (screen's) when `view` is null.
  Point convertPoint_toView(Point point, const View* view) const;
  Point convertPoint_fromView(Point point, const View* view) const;
  Point convertPointToSuperview(Point point) const;
  Point convertPointFromSuperview(Point point) const;
  // The deepest view at the point (in this view's coordinates) that is
  // visible (not hidden, alpha above 0.01), takes touches and contains the
  // point; subviews are tried top first. Null when none does.
  virtual std::shared_ptr<View> hitTest_withEvent(Point point, const Event* event);
  virtual bool pointInside_withEvent(Point point, const Event* event);

  // ---- Gesture recognizers (owned by the view).
  void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
  void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const {
    return gestureRecognizers_;
  }

  // ---- Responder chain.
  std::shared_ptr<Responder> nextResponder() const override;
  // The controller whose view this is (not owned).
  std::shared_ptr<ViewController> viewController() const { return controller_.lock(); }

  // ---- Block animations. The `animations` block runs at once and its
  // changes to frame, bounds, center, alpha, transform and background colour
  // take effect at once (the model values); each change is recorded as a
  // basic animation on the view's layer under the property's key
  // ("position", "bounds", "opacity", "transform", "backgroundColor") for the
  // duration, after the delay. The completion runs on the main run loop when
  // all of them have stopped: at delay + duration with finished=true, or
  // earlier with finished=false when one is removed or replaced by a later
  // animation of the same property. A block that changes nothing still
  // completes after delay + duration.
  static void animateWithDuration_animations(double duration,
                                             const std::function<void()>& animations);
  static void animateWithDuration_animations_completion(double duration,
                                                        const std::function<void()>& animations,
                                                        std::function<void(bool)> completion);
  static void animateWithDuration_delay_options_animations_completion(
      double duration, double delay, ViewAnimationOptions options,
      const std::function<void()>& animations, std::function<void(bool)> completion);

  // ---- The view form: {"class", "tag", "frame", "center", "alpha",
  // "hidden", members a subclass adds (see addJSONMembers), "animations"
  // (when the layer has any), "subviews"}.
  Value toJSON() const;

 protected:
  // Adds the subclass's members ("image", "title", "text") to the form.
  virtual void addJSONMembers(Dictionary& /*out*/) const {}

 private:
  friend class ViewController;
  bool canAdopt(const std::shared_ptr<View>& view) const;
  void insertAt(const std::shared_ptr<View>& view, size_t index);
  void detachFromSuperview();
  void noteAnimatableChange(const char* key);
  void layoutTree();

  std::shared_ptr<Layer> layer_;
  std::weak_ptr<View> superview_;
  std::vector<std::shared_ptr<View>> subviews_;
  std::vector<std::shared_ptr<GestureRecognizer>> gestureRecognizers_;
  std::weak_ptr<ViewController> controller_;
  ColorPtr backgroundColor_;
  int64_t tag_ = 0;
  bool userInteractionEnabled_ = true;
  bool opaque_ = true;
  bool needsLayout_ = true;
};

using ViewPtr = std::shared_ptr<View>;

}  // namespace platform

#endif  // ORVIK_PLATFORM_UI_VIEW_H_
