/*
 * Implements the view tree. Geometry setters write to the view's layer; adding and removing
 * subviews sends superview and window callbacks; layout runs top down; points convert through
 * anchor, transform and position for hit testing. Block animations work through a process-wide
 * stack of transactions: while a block runs, each animatable setter records the property's value
 * before its first change. Afterwards each changed property gets a layer animation from that value
 * to the new one. A BlockAnimation delegate counts those animations and runs the completion when
 * the last one stops; a registry in the current AppContext keeps it alive until then.
 */
#include "platform/ui/view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "platform/device/app_context.h"
#include "platform/runtime/run_loop.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/pending_animations.h"
#include "platform/ui/ui_state.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace platform {

namespace {

// Block animations in progress: the changes made inside each animations
// block, innermost last. A change is kept with the value the property had
// before the block first touched it.
struct Change {
  // Weak, so a recorded change does not keep its view alive; a view freed before the block ends is
  // skipped.
  std::weak_ptr<View> view;
  // Gives the duplicate check in noteAnimatableChange an identity without locking the weak
  // pointer.
  const View* raw;
  // Each caller in this file passes a string literal, so the pointer stays valid.
  const char* key;
  AnimationValue from;
};
struct Transaction {
  std::vector<Change> changes;
};
std::vector<Transaction*>& Transactions() {
  // Allocated once and never freed, so the stack outlives static destruction; it is shared by the
  // whole process, not kept per AppContext.
  static std::vector<Transaction*>* stack = new std::vector<Transaction*>;
  return *stack;
}

// Reads the current value a key names; opacity is widened to double, and an unknown key gives an
// empty AnimationValue.
AnimationValue CurrentValue(const View& view, const std::string& key) {
  if (key == "position") return view.center();
  if (key == "bounds") return view.bounds();
  if (key == "opacity") return static_cast<double>(view.layer().opacity());
  if (key == "transform") return view.layer().transform();
  if (key == "backgroundColor") return view.backgroundColor();
  return {};
}

// Collects the end of each layer animation one block made and runs the
// block's completion when the last has stopped. Kept alive by the registry
// below until then, since layers only hold their delegates weakly.
class BlockAnimation : public AnimationDelegate {
 public:
  explicit BlockAnimation(std::function<void(bool)> completion)
      : completion_(std::move(completion)) {}

  // The app process's block animations still running. The context keeps
  // the registry for as long as the app's process runs.
  struct Registry {
    std::map<const BlockAnimation*, std::shared_ptr<BlockAnimation>> live;
  };
  static std::map<const BlockAnimation*, std::shared_ptr<BlockAnimation>>& Live() {
    return AppContext::Current()->get<Registry>()->live;
  }

  void expect() { ++remaining_; }

  void animationDidStop_finished(const std::shared_ptr<Animation>&, bool finished) override {
    // The completion gets true only if every animation of the block finished.
    finished_ = finished_ && finished;
    // Each expect() is matched by one stop, and only the stop that brings the count to zero goes
    // on.
    if (--remaining_ > 0) return;
    // Keeps this object alive while the completion runs.
    auto it = Live().find(this);
    std::shared_ptr<BlockAnimation> self = it != Live().end() ? it->second : nullptr;
    if (it != Live().end()) Live().erase(it);
    if (completion_) completion_(finished_);
  }

 private:
  std::function<void(bool)> completion_;
  int remaining_ = 0;
  bool finished_ = true;
};

std::optional<MediaTimingFunction> CurveOf(ViewAnimationOptions options) {
  // Bits 16 and 17 of the options choose the curve: 1 ease in, 2 ease out, 3 linear, 0 ease in and
  // out. Example: options 0x20000 gives 2, ease out.
  switch ((options >> 16) & 3) {
    case 1:
      return MediaTimingFunction::functionWithName(kMediaTimingFunctionEaseIn);
    case 2:
      return MediaTimingFunction::functionWithName(kMediaTimingFunctionEaseOut);
    case 3:
      return MediaTimingFunction::functionWithName(kMediaTimingFunctionLinear);
    default:
      return MediaTimingFunction::functionWithName(kMediaTimingFunctionEaseInEaseOut);
  }
}

// Sends willMoveToWindow (before) or didMoveToWindow (after) to the view and then to each
// descendant, parents first.
void CollectWindowChange(View& view, const std::shared_ptr<Window>& newWindow, bool before) {
  if (before)
    view.willMoveToWindow(newWindow);
  else
    view.didMoveToWindow();
  // Walks a copy, so a callback that changes the subviews does not break the loop.
  for (const auto& sub : std::vector<std::shared_ptr<View>>(view.subviews()))
    CollectWindowChange(*sub, newWindow, before);
}

}  // namespace


View::View() : View(Rect()) {}

// The view owns its layer from construction, and the geometry setters below all write to it.
View::View(const Rect& frame) : layer_(std::make_shared<Layer>()) { layer_->setFrame(frame); }

View::~View() = default;

// ---- Geometry.

void View::noteAnimatableChange(const char* key) {
  auto& stack = Transactions();
  // Outside any animations block, nothing is recorded.
  if (stack.empty()) return;
  Transaction* top = stack.back();
  // Only the innermost transaction records, and only the first change per view and key, so the
  // starting value is the one from before the block touched the property.
  for (const Change& c : top->changes)
    if (c.raw == this && std::string_view(c.key) == key) return;
  auto self = sharedAs<View>();
  // A view still being made is on no screen; there is nothing to animate.
  if (!self) return;
  // Read before the caller changes the property; this value becomes the animation's from value.
  top->changes.push_back({self, this, key, CurrentValue(*this, key)});
}

void View::setFrame(const Rect& frame) {
  // A frame change can move the centre and resize the bounds, so both are recorded before the
  // layer changes.
  noteAnimatableChange("position");
  noteAnimatableChange("bounds");
  Size old = bounds().size;
  layer_->setFrame(frame);
  // Layout is requested only when the size changes, not on a pure move.
  if (!(old == bounds().size)) setNeedsLayout();
}

void View::setBounds(const Rect& bounds) {
  noteAnimatableChange("bounds");
  Size old = layer_->bounds().size;
  layer_->setBounds(bounds);
  // A change of origin alone, as a scroll makes, does not ask for layout.
  if (!(old == bounds.size)) setNeedsLayout();
}

void View::setCenter(Point center) {
  noteAnimatableChange("position");
  layer_->setPosition(center);
}

void View::setTransform(const AffineTransform& transform) {
  noteAnimatableChange("transform");
  layer_->setAffineTransform(transform);
}

void View::setAlpha(double alpha) {
  noteAnimatableChange("opacity");
  layer_->setOpacity(static_cast<float>(alpha));
}

// Hidden is not animatable, so nothing is recorded.
void View::setHidden(bool hidden) { layer_->setHidden(hidden); }

void View::setBackgroundColor(ColorPtr color) {
  noteAnimatableChange("backgroundColor");
  backgroundColor_ = std::move(color);
  layer_->setBackgroundColor(backgroundColor_);
}

// ---- The tree.

std::shared_ptr<Window> View::window() const {
  // Starts at the superview, so the result is the nearest Window above this view, or null when
  // there is none.
  for (auto v = superview(); v; v = v->superview())
    if (auto w = std::dynamic_pointer_cast<Window>(v)) return w;
  return nullptr;
}

// True when `view` is this view or one of its ancestors.
bool View::isDescendantOfView(const View* view) const {
  if (!view) return false;
  if (view == this) return true;
  for (auto v = superview(); v; v = v->superview())
    if (v.get() == view) return true;
  return false;
}

bool View::canAdopt(const std::shared_ptr<View>& view) const {
  // Adopting an ancestor (or itself) would make the tree a cycle.
  return view && !isDescendantOfView(view.get());
}

void View::detachFromSuperview() {
  // Sends only willRemoveSubview; the superview and window callbacks are left to the callers.
  auto parent = superview();
  if (!parent) return;
  // Holds the view so that erasing it from its siblings cannot free it during the call.
  auto self = sharedAs<View>();
  parent->willRemoveSubview(self);
  auto& siblings = parent->subviews_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
  superview_.reset();
}

void View::insertAt(const std::shared_ptr<View>& view, size_t index) {
  auto oldParent = view->superview();
  auto oldWindow = view->window();
  auto newWindow = window();
  // The new window is this view's window; the old one is the moving view's. Both are taken before
  // anything changes.
  bool windowChanges = oldWindow != newWindow;
  bool sameParent = oldParent.get() == this;

  if (!sameParent) view->willMoveToSuperview(sharedAs<View>());
  if (windowChanges) CollectWindowChange(*view, newWindow, true);
  // Reordering within the same parent skips the superview callbacks and layout requests.
  if (sameParent) {
    auto pos = std::find(subviews_.begin(), subviews_.end(), view);
    size_t current = static_cast<size_t>(pos - subviews_.begin());
    subviews_.erase(pos);
    // Removal shifts later elements down, so a target past the old position drops by one. Example:
    // with A B C, moving A to index 3 removes it from 0, the index becomes 2, and the result is B
    // C A.
    if (index > current) --index;
  } else {
    view->detachFromSuperview();
  }
  // An index past the end appends.
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(index), view);
  view->superview_ = sharedAs<View>();
  if (!sameParent) {
    // Both the added view and its new parent are asked for layout.
    view->setNeedsLayout();
    setNeedsLayout();
    didAddSubview(view);
    view->didMoveToSuperview();
  }
  if (windowChanges) CollectWindowChange(*view, newWindow, false);
}

bool View::addSubview(const std::shared_ptr<View>& view) {
  if (!canAdopt(view)) return false;
  insertAt(view, subviews_.size());
  return true;
}

bool View::insertSubview_atIndex(const std::shared_ptr<View>& view, size_t index) {
  if (!canAdopt(view)) return false;
  insertAt(view, index);
  return true;
}

bool View::insertSubview_belowSubview(const std::shared_ptr<View>& view, const View* sibling) {
  if (!canAdopt(view) || !sibling || sibling == view.get()) return false;
  auto it = std::find_if(subviews_.begin(), subviews_.end(),
                         [&](const auto& v) { return v.get() == sibling; });
  // The sibling must already be a subview of this view; otherwise nothing moves and the result is
  // false.
  if (it == subviews_.end()) return false;
  insertAt(view, static_cast<size_t>(it - subviews_.begin()));
  return true;
}

bool View::insertSubview_aboveSubview(const std::shared_ptr<View>& view, const View* sibling) {
  if (!canAdopt(view) || !sibling || sibling == view.get()) return false;
  auto it = std::find_if(subviews_.begin(), subviews_.end(),
                         [&](const auto& v) { return v.get() == sibling; });
  if (it == subviews_.end()) return false;
  // The +1 places the view right after the sibling, above it; insertAt lowers the index when the
  // view was already ahead of the sibling here.
  insertAt(view, static_cast<size_t>(it - subviews_.begin()) + 1);
  return true;
}

bool View::bringSubviewToFront(const View* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(),
                         [&](const auto& v) { return v.get() == view; });
  if (it == subviews_.end()) return false;
  // Moves the view to the end, the front-most place, and keeps the others in order. Example: A B C
  // with A brought to front gives B C A.
  std::rotate(it, it + 1, subviews_.end());
  return true;
}

bool View::sendSubviewToBack(const View* view) {
  auto it = std::find_if(subviews_.begin(), subviews_.end(),
                         [&](const auto& v) { return v.get() == view; });
  if (it == subviews_.end()) return false;
  // Moves the view to index 0 and shifts the views before it up by one.
  std::rotate(subviews_.begin(), it, it + 1);
  return true;
}

void View::removeFromSuperview() {
  auto parent = superview();
  if (!parent) return;
  // Holds the view while it leaves: its superview may have been its only owner.
  auto self = sharedAs<View>();
  // Checked before detaching, because afterwards the view has no window.
  bool leavesWindow = window() != nullptr;
  // Order of calls: willMoveToSuperview, willMoveToWindow down the tree, detach,
  // didMoveToSuperview, then didMoveToWindow down the tree.
  willMoveToSuperview(nullptr);
  if (leavesWindow) CollectWindowChange(*this, nullptr, true);
  detachFromSuperview();
  didMoveToSuperview();
  if (leavesWindow) CollectWindowChange(*this, nullptr, false);
}

std::shared_ptr<View> View::viewWithTag(int64_t tag) {
  // Searches depth first, this view before its subviews in order; the first match wins.
  if (tag_ == tag) return sharedAs<View>();
  for (const auto& sub : subviews_)
    if (auto found = sub->viewWithTag(tag)) return found;
  return nullptr;
}

// ---- Layout.

void View::layoutIfNeeded() { layoutTree(); }

void View::layoutTree() {
  // A view's layout may set its subviews' frames, which asks them for layout
  // in turn, so the pass goes top down.
  if (needsLayout_) {
    needsLayout_ = false;
    layoutSubviews();
  }
  // Every subview is visited even when this view needed no layout, so a descendant's own request
  // is still met. The loop walks a copy because a subview's layout may change this list.
  for (const auto& sub : std::vector<std::shared_ptr<View>>(subviews_)) sub->layoutTree();
}

// ---- Coordinates and hit testing.

Point View::convertPointToSuperview(Point p) const {
  Rect b = bounds();
  Point anchor = layer_->anchorPoint();
  // ref is the bounds point at the anchor, which the layer's position marks in the superview.
  // Example: bounds (0,0,100,50) with anchor (0.5,0.5) give ref (50,25); with centre (200,100) and
  // no transform, point (0,0) maps to (150,75).
  Point ref{b.origin.x + anchor.x * b.size.width, b.origin.y + anchor.y * b.size.height};
  Point rel = layer_->affineTransform().apply({p.x - ref.x, p.y - ref.y});
  Point pos = center();
  return {pos.x + rel.x, pos.y + rel.y};
}

Point View::convertPointFromSuperview(Point p) const {
  Rect b = bounds();
  Point anchor = layer_->anchorPoint();
  Point ref{b.origin.x + anchor.x * b.size.width, b.origin.y + anchor.y * b.size.height};
  Point pos = center();
  auto inverse = layer_->affineTransform().inverted();
  if (!inverse) {
    // A view scaled to nothing covers no point.
    double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
  }
  // Undoes the transform about the position, then adds the anchor point back.
  Point rel = inverse->apply({p.x - pos.x, p.y - pos.y});
  return {ref.x + rel.x, ref.y + rel.y};
}

namespace {

// Coordinates of the top of the view's tree (the window, when it is in one).
Point ToRoot(const View* view, Point p) {
  // Stops at the top of the tree without converting through the root, so the result is in the
  // root's coordinate space.
  for (const View* v = view; v;) {
    auto parent = v->superview();
    if (!parent) break;
    p = v->convertPointToSuperview(p);
    v = parent.get();
  }
  return p;
}

Point FromRoot(const View* view, Point p) {
  std::vector<const View*> chain;
  for (const View* v = view; v;) {
    auto parent = v->superview();
    if (!parent) break;
    chain.push_back(v);
    v = parent.get();
  }
  // Applied from the root down, outermost child first.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->convertPointFromSuperview(p);
  return p;
}

}  // namespace

Point View::convertPoint_toView(Point point, const View* view) const {
  Point root = ToRoot(this, point);
  // A null target gives the root's coordinates.
  return view ? FromRoot(view, root) : root;
}

Point View::convertPoint_fromView(Point point, const View* view) const {
  Point root = view ? ToRoot(view, point) : point;
  return FromRoot(this, root);
}

bool View::pointInside_withEvent(Point point, const Event*) {
  return bounds().containsPoint(point);
}

std::shared_ptr<View> View::hitTest_withEvent(Point point, const Event* event) {
  // Hidden, non-interactive and nearly transparent views (alpha 0.01 or less) take no touches, and
  // neither do their subviews.
  if (isHidden() || !isUserInteractionEnabled() || alpha() <= 0.01) return nullptr;
  if (!pointInside_withEvent(point, event)) return nullptr;
  // Front-most (last) subviews are tried first, each with the point converted into its own
  // coordinates.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    // A subview may change the tree while hit testing; hold it.
    std::shared_ptr<View> sub = *it;
    if (auto hit = sub->hitTest_withEvent(sub->convertPointFromSuperview(point), event)) return hit;
  }
  // No subview took the point, so this view does.
  return sharedAs<View>();
}

// ---- Gesture recognizers.

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  if (!recognizer) return;
  // A recognizer belongs to one view, so its previous view gives it up first.
  if (auto old = recognizer->view(); old && old.get() != this)
    old->removeGestureRecognizer(recognizer);
  // A recognizer already attached here is not added twice.
  if (std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer) !=
      gestureRecognizers_.end())
    return;
  gestureRecognizers_.push_back(recognizer);
  recognizer->setView(sharedAs<View>());
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  auto it = std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer);
  if (it == gestureRecognizers_.end()) return;
  gestureRecognizers_.erase(it);
  recognizer->setView(nullptr);
}

// ---- Responder chain.

std::shared_ptr<Responder> View::nextResponder() const {
  // A view managed by a controller passes events to the controller before its superview.
  if (auto controller = controller_.lock()) return controller;
  return superview();
}

// ---- Block animations.

void View::animateWithDuration_animations(double duration,
                                          const std::function<void()>& animations) {
  animateWithDuration_delay_options_animations_completion(duration, 0, 0, animations, nullptr);
}

void View::animateWithDuration_animations_completion(double duration,
                                                     const std::function<void()>& animations,
                                                     std::function<void(bool)> completion) {
  animateWithDuration_delay_options_animations_completion(duration, 0, 0, animations,
                                                          std::move(completion));
}

void View::animateWithDuration_delay_options_animations_completion(
    double duration, double delay, ViewAnimationOptions options,
    const std::function<void()>& animations, std::function<void(bool)> completion) {
  // The !(x > 0) form also catches NaN: negative, zero, NaN and infinite durations become 0, and
  // the same holds for the delay.
  if (!(duration > 0) || !std::isfinite(duration)) duration = 0;
  if (!(delay > 0) || !std::isfinite(delay)) delay = 0;

  Transaction transaction;
  {
    auto& stack = Transactions();
    stack.push_back(&transaction);
    // Pop's destructor removes the transaction even if the animations block throws, so the stack
    // never keeps a pointer to this local.
    struct Pop {
      ~Pop() { Transactions().pop_back(); }
    } pop;
    if (animations) animations();
  }

  auto block = std::make_shared<BlockAnimation>(std::move(completion));
  bool animated = false;
  // With duration 0 the changes stay as set, and no layer animation is added.
  if (duration > 0) {
    for (const Change& change : transaction.changes) {
      auto view = change.view.lock();
      if (!view) continue;
      AnimationValue to = CurrentValue(*view, change.key);
      // A property set back to its starting value gets no animation.
      if (AnimationValuesEqual(change.from, to)) continue;
      auto animation = BasicAnimation::animationWithKeyPath(change.key);
      animation->setFromValue(change.from);
      animation->setToValue(to);
      animation->setDuration(duration);
      animation->setTimingFunction(CurveOf(options));
      // With a delay, backwards fill shows the from value until the animation starts.
      if (delay > 0) animation->setFillMode(kFillModeBackwards);
      animation->setDelegate(block);
      // One count for each animation added; each stop reported to the block takes one off.
      block->expect();
      animated = true;
      view->layer().addAnimation_forKey_delay(animation, std::string(change.key), delay);
    }
  }
  // Holds the block until its animations have all stopped.
  BlockAnimation::Live().emplace(block.get(), block);
  if (!animated) {
    // Nothing was animated: the block still takes its time.
    RunLoop& loop = RunLoop::main();
    // The expected end time is registered with PendingAnimations until the timer fires.
    uint64_t pending = PendingAnimations::shared().add(loop.now() + delay + duration);
    // The timer's call counts as one stop, so the completion runs after delay + duration with
    // finished true.
    block->expect();
    loop.postDelayed(delay + duration, [block, pending] {
      PendingAnimations::shared().remove(pending);
      block->animationDidStop_finished(nullptr, true);
    });
  }
}

// ---- The view form.

Value View::toJSON() const {
  // The shared members come first; subclasses add theirs through addJSONMembers.
  Dictionary out{{"class", className()},        {"tag", tag_},      {"frame", ToValue(frame())},
                 {"center", ToValue(center())}, {"alpha", alpha()}, {"hidden", isHidden()}};
  addJSONMembers(out);
  // Only a view with layer animations in flight carries "animations".
  if (!layer_->animations().empty()) out.set("animations", layer_->animationsJSON());
  Array subviews;
  subviews.reserve(subviews_.size());
  // Subviews are listed in order, back to front.
  for (const auto& sub : subviews_) subviews.push_back(sub->toJSON());
  out.set("subviews", std::move(subviews));
  return out;
}

}  // namespace platform
