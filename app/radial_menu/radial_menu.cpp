/*
 * Lays out and animates the radial menu. setExpanding starts everything. On opening, setMenu first
 * computes each item's start, near, end and far points and inserts the item under the start
 * button. A repeating main-loop timer then calls expand or close once per tick; each call animates
 * one item and moves flag_ by one, until flag_ passes the last index, when the timer stops and
 * isAnimating_ clears. The item animations report back to the menu, and the two marked with an
 * "id" produce the finish callbacks. A tap on an item closes the menu directly, without the timer.
 */
#include "app/radial_menu/radial_menu.h"

#include <algorithm>

#include "platform/ui/color.h"

namespace orvik::app {

using platform::Point;

namespace {

// The arc starts 60 degrees left of straight up.
constexpr double kAngleOffset = -1.0471975511965976;
// A repeating timer cannot fire more often than this.
constexpr double kMinimumTimerInterval = 0.0001;

// Turns p about `about` by `angle` with the usual rotation formula. Because y grows downward on
// screen, a positive angle turns clockwise.
Point Rotate(Point p, Point about, double angle) {
  double dx = p.x - about.x, dy = p.y - about.y;
  double c = std::cos(angle), s = std::sin(angle);
  return {about.x + dx * c - dy * s, about.y + dx * s + dy * c};
}

}  // namespace

RadialMenu::RadialMenu(const platform::Rect& frame) : platform::View(frame) {
  setBackgroundColor(platform::Color::clearColor());
}

std::shared_ptr<RadialMenu> RadialMenu::initWithFrame_startItem_optionMenus(
    const platform::Rect& frame, std::shared_ptr<RadialMenuItem> startItem, Items items) {
  auto menu = std::make_shared<RadialMenu>(frame);
  menu->setMenusArray(std::move(items));
  menu->startButton_ = std::move(startItem);
  // The start button gets its centre from the default start point (160, 240) until setStartPoint
  // moves it.
  if (menu->startButton_) {
    menu->startButton_->setDelegate(menu);
    menu->startButton_->setCenter(menu->startPoint_);
    menu->addSubview(menu->startButton_);
  }
  return menu;
}

// Cancels a timer still running and releases the main loop's hold. The timer's closure holds the
// menu only weakly, so it would not keep the menu alive.
RadialMenu::~RadialMenu() { stopTimer(); }

void RadialMenu::setMenusArray(Items items) {
  // This compares the shared pointers, so the same items in the same order count as unchanged.
  if (items == menusArray_) return;
  menusArray_ = std::move(items);
  auto subviews = this->subviews();  // removal changes the list
  for (const auto& view : subviews)
    if (view->tag() >= kItemTagBase) view->removeFromSuperview();
}

void RadialMenu::setStartPoint(Point p) {
  startPoint_ = p;
  if (startButton_) startButton_->setCenter(p);
}

platform::ImagePtr RadialMenu::image() const {
  return startButton_ ? startButton_->image() : nullptr;
}
void RadialMenu::setImage(platform::ImagePtr image) {
  if (startButton_) startButton_->setImage(std::move(image));
}
platform::ImagePtr RadialMenu::highlightedImage() const {
  return startButton_ ? startButton_->highlightedImage() : nullptr;
}
void RadialMenu::setHighlightedImage(platform::ImagePtr image) {
  if (startButton_) startButton_->setHighlightedImage(std::move(image));
}
platform::ImagePtr RadialMenu::contentImage() const {
  return startButton_ ? startButton_->contentImageView()->image() : nullptr;
}
void RadialMenu::setContentImage(platform::ImagePtr image) {
  if (startButton_) startButton_->contentImageView()->setImage(std::move(image));
}
platform::ImagePtr RadialMenu::highlightedContentImage() const {
  return startButton_ ? startButton_->contentImageView()->highlightedImage() : nullptr;
}
void RadialMenu::setHighlightedContentImage(platform::ImagePtr image) {
  if (startButton_) startButton_->contentImageView()->setHighlightedImage(std::move(image));
}

// Touches are refused while items are moving. An open menu takes a touch anywhere in its bounds,
// so a tap on empty space closes it; a closed menu takes touches only on the start button.
bool RadialMenu::pointInside_withEvent(Point point, const platform::Event*) {
  if (isAnimating_) return false;
  if (expanding_) return bounds().containsPoint(point);
  return startButton_ && startButton_->frame().containsPoint(point);
}

void RadialMenu::touchesBegan_withEvent(const platform::TouchSet&, const platform::Event*) {
  setExpanding(!expanding_);
  if (startButton_) startButton_->setSelected(expanding_);
}

void RadialMenu::RadialMenuItemTouchesBegan(RadialMenuItem&) {}

void RadialMenu::RadialMenuItemTouchesEnd(RadialMenuItem& item) {
  if (&item == startButton_.get()) {
    setExpanding(!expanding_);
    startButton_->setSelected(expanding_);
    return;
  }
  // The tapped item grows 3 times and fades at its old spot, while its real centre goes back to
  // the start point. The others shrink to 0.01 and fade the same way.
  item.layer().addAnimation_forKey(blowupOrShrinkAt(item.center(), 3), "blowup");
  item.setCenter(item.startPoint());
  for (const auto& other : menusArray_) {
    if (other->tag() == item.tag()) continue;
    other->layer().addAnimation_forKey(blowupOrShrinkAt(other->center(), 0.01), "shrink");
    other->setCenter(other->startPoint());
  }
  // The menu is closed here without running the close sequence, so no close callbacks are sent for
  // this path.
  expanding_ = false;
  if (startButton_) {
    startButton_->setSelected(expanding_);
    auto button = startButton_;
    platform::View::animateWithDuration_animations(animationDuration_, [button] {
      button->setTransform(platform::AffineTransform::MakeRotation(0));
    });
  }
  // The reported index is the tag minus the base, so the item tagged 1002 reports 2.
  if (auto d = delegate()) d->radialMenu_didSelectIndex(*this, item.tag() - kItemTagBase);
}

std::shared_ptr<platform::AnimationGroup> RadialMenu::blowupOrShrinkAt(Point p, double scale) {
  auto position = platform::KeyframeAnimation::animationWithKeyPath("position");
  // A single position keyframe holds the layer where the item stood while it grows or shrinks,
  // even though its centre has already moved to the start point. Forwards fill keeps it faded out
  // at the end.
  position->setValues({p});
  position->setKeyTimes({static_cast<float>(0.3)});
  auto transform = platform::BasicAnimation::animationWithKeyPath("transform");
  transform->setToValue(platform::Transform3D::MakeScale(scale, scale, 1));
  auto opacity = platform::BasicAnimation::animationWithKeyPath("opacity");
  opacity->setToValue(0.0);
  auto group = platform::AnimationGroup::animation();
  group->setAnimations({position, transform, opacity});
  group->setDuration(animationDuration_);
  group->setFillMode(platform::kFillModeForwards);
  return group;
}

void RadialMenu::setMenu() {
  auto n = static_cast<int64_t>(menusArray_.size());
  // With no items, nothing is placed. The timer started by setExpanding then stops on its first
  // tick.
  if (n == 0) return;
  for (int64_t i = 0; i < n; ++i) {
    const auto& item = menusArray_[i];
    item->setTag(kItemTagBase + i);
    item->setStartPoint(startPoint_);
    // This changes the stored angle for good. With the default 2π and 4 items, it becomes 1.5π at
    // i = 0, so the items land a quarter turn apart and the last one does not cover the first on a
    // full circle.
    if (menuWholeAngle_ >= 2 * M_PI) menuWholeAngle_ -= menuWholeAngle_ / n;
    // One item spans no angle; it sits at the start of the arc rather than
    // at a position divided by zero.
    double spread = n > 1 ? i * menuWholeAngle_ / (n - 1) : 0;
    // Angle 0 points straight up, and a positive angle moves the item to the right. Example with
    // the defaults: item 0 is at -60°, and at endRadius 120 from (160, 240) it ends near (56.1,
    // 180).
    auto angle = static_cast<float>(spread + kAngleOffset);
    float s = std::sin(angle), c = std::cos(angle);
    auto rotation = static_cast<double>(static_cast<float>(rotateAngle_));
    auto at = [&](double r) {
      return Rotate({startPoint_.x + r * s, startPoint_.y - r * c}, startPoint_, rotation);
    };
    item->setEndPoint(at(endRadius_));
    item->setNearPoint(at(nearRadius_));
    item->setFarPoint(at(farRadius_));
    // Each item starts hidden at the start point; expand moves it out.
    item->setCenter(item->startPoint());
    item->setDelegate(sharedAs<RadialMenu>());
    // Items go under the start button, so the button stays on top as they leave and return.
    insertSubview_belowSubview(item, startButton_.get());
  }
}

void RadialMenu::setExpanding(bool expanding) {
  if (expanding) {
    setMenu();
    // Items are placed before the open callback, so the delegate already sees their positions.
    if (auto d = delegate()) d->radialMenuWillAnimateOpen(*this);
  }
  expanding_ = expanding;
  if (auto d = delegate()) d->radialMenuWillAnimateClose(*this);
  if (rotateAddButton_ && startButton_) {
    auto button = startButton_;
    // With rotateAddButton_, the start button turns a quarter of a right angle counter-clockwise
    // when open and back when closed, over 0.3 s.
    double angle = expanding_ ? static_cast<float>(-M_PI_4) : 0.0;
    platform::View::animateWithDuration_animations(static_cast<float>(0.3), [button, angle] {
      button->setTransform(platform::AffineTransform::MakeRotation(angle));
    });
  }
  // While a sequence is running, a second toggle changes expanding_ and the button, but the
  // running sequence goes on in its first direction.
  if (timer_ != 0) return;
  // Opening walks the items from index 0 upward; closing walks from the last index down.
  flag_ = expanding_ ? 0 : static_cast<int64_t>(menusArray_.size()) - 1;
  std::weak_ptr<RadialMenu> weak = sharedAs<RadialMenu>();
  bool opening = expanding_;
  // One item starts per tick, by default 0.036 s apart. With 4 items, the fifth tick ends the
  // sequence.
  timer_ = platform::RunLoop::main().addRepeatingTimer(std::max(timeOffset_, kMinimumTimerInterval),
                                                       [weak, opening] {
                                                         if (auto menu = weak.lock())
                                                           opening ? menu->expand() : menu->close();
                                                       });
  sequenceHold_.emplace(platform::RunLoop::main());
  isAnimating_ = true;
}

void RadialMenu::stopTimer() {
  if (timer_ != 0) platform::RunLoop::main().cancel(timer_);
  timer_ = 0;
  sequenceHold_.reset();
}

std::shared_ptr<RadialMenuItem> RadialMenu::itemWithTag(int64_t tag) {
  return std::dynamic_pointer_cast<RadialMenuItem>(viewWithTag(tag));
}

// Starts item flag_ on its way out. When flag_ reaches the item count, the sequence is over.
void RadialMenu::expand() {
  auto n = static_cast<int64_t>(menusArray_.size());
  if (flag_ == n) {
    isAnimating_ = false;
    stopTimer();
    return;
  }
  auto item = itemWithTag(flag_ + kItemTagBase);
  if (item) {
    auto rotation = platform::KeyframeAnimation::animationWithKeyPath("transform.rotation.z");
    // The item spins from expandRotation_ to rest early in the flight, between 30% and 40% of its
    // duration.
    rotation->setValues({static_cast<double>(static_cast<float>(expandRotation_)), 0.0});
    rotation->setDuration(animationDuration_);
    rotation->setKeyTimes({static_cast<float>(0.3), static_cast<float>(0.4)});
    auto group = itemAnimation(
        rotation, {item->startPoint(), item->farPoint(), item->nearPoint(), item->endPoint()});
    // The last item sent out carries "firstAnimation", so the open-finished callback comes when
    // the whole fan is out.
    if (flag_ == n - 1) group->setValue_forKey(platform::Value("firstAnimation"), "id");
    item->layer().addAnimation_forKey(group, "Expand");
    // The centre is set to the end point so that the item stays there when the animation's effect
    // is gone.
    item->setCenter(item->endPoint());
  }
  ++flag_;
}

// Needs at least one point, since it starts the path at front(). Both callers pass three or four.
std::shared_ptr<platform::AnimationGroup> RadialMenu::itemAnimation(
    std::shared_ptr<platform::KeyframeAnimation> rotation,
    const std::vector<platform::Point>& points) {
  auto position = platform::KeyframeAnimation::animationWithKeyPath("position");
  position->setDuration(animationDuration_);
  platform::Path path;
  // The path overshoots: going out, it runs start → far → near → end; coming back, it runs end →
  // far → start.
  path.moveToPoint(points.front());
  for (size_t i = 1; i < points.size(); ++i) path.addLineToPoint(points[i]);
  position->setPath(path);
  auto group = platform::AnimationGroup::animation();
  group->setAnimations({position, rotation});
  group->setDuration(animationDuration_);
  group->setFillMode(platform::kFillModeForwards);
  group->setTimingFunction(
      platform::MediaTimingFunction::functionWithName(platform::kMediaTimingFunctionEaseIn));
  // Makes the menu the animation's delegate, which is how animationDidStop_finished sees the "id"
  // values.
  group->setDelegate(sharedAs<RadialMenu>());
  return group;
}

void RadialMenu::close() {
  // Close counts down, so -1 means every item has been called back.
  if (flag_ == -1) {
    isAnimating_ = false;
    stopTimer();
    return;
  }
  auto item = itemWithTag(flag_ + kItemTagBase);
  if (item) {
    auto rotation = platform::KeyframeAnimation::animationWithKeyPath("transform.rotation.z");
    rotation->setValues({0.0, static_cast<double>(static_cast<float>(closeRotation_)), 0.0});
    rotation->setKeyTimes({0.0, static_cast<float>(0.4), static_cast<float>(0.5)});
    rotation->setDuration(animationDuration_);
    auto group =
        itemAnimation(rotation, {item->endPoint(), item->farPoint(), item->startPoint()});
    // Item 0 goes last, so its animation marks the close as finished.
    if (flag_ == 0) group->setValue_forKey(platform::Value("lastAnimation"), "id");
    item->layer().addAnimation_forKey(group, "Close");
    item->setCenter(item->startPoint());
  }
  --flag_;
}

void RadialMenu::animationDidStop_finished(const std::shared_ptr<platform::Animation>& animation,
                                           bool) {
  // Only animations marked by expand or close produce a callback, and only when a delegate is set.
  if (!animation) return;
  const auto& id = animation->valueForKey("id");
  auto d = delegate();
  if (!d) return;
  if (id == platform::Value("lastAnimation")) d->radialMenuDidFinishAnimationClose(*this);
  if (id == platform::Value("firstAnimation")) d->radialMenuDidFinishAnimationOpen(*this);
}

void RadialMenu::addJSONMembers(platform::Dictionary& out) const {
  platform::Array items;
  // "placed" is true when the item is currently a subview of this menu, that is, after setMenu and
  // before setMenusArray replaces it.
  for (const auto& item : menusArray_)
    items.push_back(
        platform::Dictionary{{"tag", platform::Value(item->tag())},
                             {"center", platform::ToValue(item->center())},
                             {"placed", platform::Value(item->superview().get() == this)}});
  out.set("menu", platform::Dictionary{{"expanding", platform::Value(expanding_)},
                                       {"animating", platform::Value(isAnimating_)},
                                       {"items", std::move(items)}});
}

}  // namespace orvik::app
