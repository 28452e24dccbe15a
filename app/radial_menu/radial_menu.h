// A pop-out radial menu: a start button that sends its items flying out one
// after another, along a short overshooting path, to points on an arc
// around it, and calls them back the same way. Tapping an item blows it up,
// shrinks the others back, closes the menu at once and reports the item's
// index. Coordinates are the menu view's own; angles are radians, positive
// turning clockwise on screen.
#ifndef ORVIK_APP_RADIAL_MENU_RADIAL_MENU_H_
#define ORVIK_APP_RADIAL_MENU_RADIAL_MENU_H_

#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "app/radial_menu/radial_menu_item.h"
#include "platform/runtime/run_loop.h"
#include "platform/ui/animation.h"
#include "platform/ui/view.h"

namespace orvik::app {

class RadialMenu;

// The optional calls do nothing unless the delegate overrides them.
class RadialMenuDelegate {
 public:
  virtual ~RadialMenuDelegate() = default;
  virtual void radialMenu_didSelectIndex(RadialMenu& menu, int64_t index) = 0;
  virtual void radialMenuDidFinishAnimationOpen(RadialMenu& /*menu*/) {}
  virtual void radialMenuDidFinishAnimationClose(RadialMenu& /*menu*/) {}
  virtual void radialMenuWillAnimateOpen(RadialMenu& /*menu*/) {}
  virtual void radialMenuWillAnimateClose(RadialMenu& /*menu*/) {}
};

class RadialMenu : public platform::View,
                   public RadialMenuItemDelegate,
                   public platform::AnimationDelegate {
 public:
  using Items = std::vector<std::shared_ptr<RadialMenuItem>>;
  // Placed items carry this tag plus their index.
  static constexpr int64_t kItemTagBase = 1000;

  // initWithFrame:startItem:optionMenus: (the start item becomes a subview,
  // so menus are made shared).
  static std::shared_ptr<RadialMenu> initWithFrame_startItem_optionMenus(
      const platform::Rect& frame, std::shared_ptr<RadialMenuItem> startItem, Items items);
  explicit RadialMenu(const platform::Rect& frame);
  ~RadialMenu() override;
  std::string className() const override { return "RadialMenu"; }

  const Items& menusArray() const { return menusArray_; }
  // The same items as now change nothing; other items take the place of the
  // placed ones at once (they are placed when the menu next opens).
  void setMenusArray(Items items);

  std::shared_ptr<RadialMenuDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<RadialMenuDelegate> d) { delegate_ = std::move(d); }

  bool rotateAddButton() const { return rotateAddButton_; }
  void setRotateAddButton(bool r) { rotateAddButton_ = r; }
  bool isExpanding() const { return expanding_; }
  void setExpanding(bool expanding);
  bool isAnimating() const { return isAnimating_; }

  double nearRadius() const { return nearRadius_; }
  void setNearRadius(double r) { nearRadius_ = r; }
  double endRadius() const { return endRadius_; }
  void setEndRadius(double r) { endRadius_ = r; }
  double farRadius() const { return farRadius_; }
  void setFarRadius(double r) { farRadius_ = r; }
  double timeOffset() const { return timeOffset_; }
  void setTimeOffset(double t) { timeOffset_ = t; }
  double rotateAngle() const { return rotateAngle_; }
  void setRotateAngle(double a) { rotateAngle_ = a; }
  double menuWholeAngle() const { return menuWholeAngle_; }
  void setMenuWholeAngle(double a) { menuWholeAngle_ = a; }
  double expandRotation() const { return expandRotation_; }
  void setExpandRotation(double r) { expandRotation_ = r; }
  double closeRotation() const { return closeRotation_; }
  void setCloseRotation(double r) { closeRotation_ = r; }
  double animationDuration() const { return animationDuration_; }
  void setAnimationDuration(double d) { animationDuration_ = d; }
  platform::Point startPoint() const { return startPoint_; }
  void setStartPoint(platform::Point p);

  const std::shared_ptr<RadialMenuItem>& startButton() const { return startButton_; }
  // The start button's images and content images.
  platform::ImagePtr image() const;
  void setImage(platform::ImagePtr image);
  platform::ImagePtr highlightedImage() const;
  void setHighlightedImage(platform::ImagePtr image);
  platform::ImagePtr contentImage() const;
  void setContentImage(platform::ImagePtr image);
  platform::ImagePtr highlightedContentImage() const;
  void setHighlightedContentImage(platform::ImagePtr image);

  bool pointInside_withEvent(platform::Point point, const platform::Event* event) override;
  void touchesBegan_withEvent(const platform::TouchSet& touches,
                              const platform::Event* event) override;
  void touchesEnded_withEvent(const platform::TouchSet&, const platform::Event*) override {}

  void RadialMenuItemTouchesBegan(RadialMenuItem& item) override;
  void RadialMenuItemTouchesEnd(RadialMenuItem& item) override;
  void animationDidStop_finished(const std::shared_ptr<platform::Animation>& animation,
                                 bool finished) override;

 protected:
  // "menu": {"expanding", "animating", "items": [{"tag", "center"}]}.
  void addJSONMembers(platform::Dictionary& out) const override;

 private:
  void setMenu();
  void expand();
  void close();
  // The animation both steps give an item: its rotation together with a
  // move along `points`, eased in and kept at the end, reporting to the menu.
  std::shared_ptr<platform::AnimationGroup> itemAnimation(
      std::shared_ptr<platform::KeyframeAnimation> rotation,
      const std::vector<platform::Point>& points);
  void stopTimer();
  std::shared_ptr<RadialMenuItem> itemWithTag(int64_t tag);
  std::shared_ptr<platform::AnimationGroup> blowupOrShrinkAt(platform::Point p, double scale);

  Items menusArray_;
  int64_t flag_ = 0;
  platform::TimerId timer_ = 0;
  std::shared_ptr<RadialMenuItem> startButton_;
  std::weak_ptr<RadialMenuDelegate> delegate_;
  bool isAnimating_ = false;
  // Holds the main loop's settle while the sequence timer runs.
  std::optional<platform::PendingScope> sequenceHold_;
  bool rotateAddButton_ = true;
  bool expanding_ = false;
  double nearRadius_ = 110;
  double endRadius_ = 120;
  double farRadius_ = 140;
  double timeOffset_ = static_cast<float>(0.036);
  double rotateAngle_ = 0;
  double menuWholeAngle_ = 2 * M_PI;
  double expandRotation_ = M_PI;
  double closeRotation_ = 2 * M_PI;
  double animationDuration_ = 0.5;
  platform::Point startPoint_{160, 240};
};

}  // namespace orvik::app

#endif  // ORVIK_APP_RADIAL_MENU_RADIAL_MENU_H_
