/*
 * Builds the toolbar's fixed set of buttons and drives its refresh spin. buildToolBar creates one
 * button per kButtons entry and tags it; a tap goes through toolClick to the click handler with
 * that tag. startReload and stopReload find the Refresh button by its tag and add or remove a
 * rotation animation under a single key.
 */
#include "app/ov_tool_bar.h"

#include <cmath>

#include "platform/ui/button.h"
#include "platform/ui/color.h"
#include "platform/ui/image.h"

namespace orvik::app {

namespace {

constexpr const char* kSpinKey = "startAnimation";

struct ToolButton {
  int64_t tag;
  const char* normal;
  const char* highlighted;
  platform::Rect frame;
};

// Frames are in the toolbar's coordinates: Back sits at the left edge, and Refresh and Home are
// 44-point squares at x 222 and 264, so Home ends at x 308. The tags are what viewWithTag looks up
// later.
constexpr ToolButton kButtons[] = {
    {OVToolBar::kBackTag, "ic_back_normal", "ic_back_pressed", {0, 0, 44, 44}},
    {OVToolBar::kRefreshTag, "ic_refresh_normal", "ic_refresh_pressed", {222, 0, 44, 44}},
    {OVToolBar::kHomeTag, "ic_home_normal", "ic_home_pressed", {264, 0, 44, 44}},
};

}  // namespace

std::shared_ptr<OVToolBar> OVToolBar::initWithFrame(const platform::Rect& frame) {
  auto bar = std::make_shared<OVToolBar>(frame);
  // buildToolBar calls sharedAs, so it needs the bar to be owned by a shared_ptr already, which is
  // why it runs after make_shared and not in the constructor.
  bar->buildToolBar();
  return bar;
}

void OVToolBar::buildToolBar() {
  setBackgroundColor(platform::Color::colorWithRed_green_blue_alpha(0.2, 0.2, 0.2, 1));
  setUserInteractionEnabled(true);
  // The bar owns its buttons, so each button's action holds the bar weakly; a tap after the bar is
  // gone does nothing.
  std::weak_ptr<OVToolBar> weak = sharedAs<OVToolBar>();
  for (const auto& spec : kButtons) {
    auto button = platform::Button::buttonWithType(platform::ButtonType::kCustom);
    button->setTag(spec.tag);
    button->setFrame(spec.frame);
    button->setBackgroundImage_forState(platform::Image::imageNamed(spec.normal),
                                        platform::kControlStateNormal);
    button->setBackgroundImage_forState(platform::Image::imageNamed(spec.highlighted),
                                        platform::kControlStateHighlighted);
    button->addTarget_action_forControlEvents(
        weak,
        [weak](platform::Control& sender) {
          if (auto bar = weak.lock()) bar->toolClick(sender);
        },
        platform::kControlEventTouchUpInside);
    addSubview(button);
  }
}

void OVToolBar::toolClick(platform::View& sender) {
  // With no handler set, taps are dropped.
  if (clickBlock_) clickBlock_(sender.tag());
}

void OVToolBar::startReload() {
  auto button = viewWithTag(kRefreshTag);
  // Without a Refresh button there is nothing to spin, and the stored animation stays as it was.
  if (!button) return;
  startAnimation_ = platform::BasicAnimation::animationWithKeyPath("transform.rotation");
  startAnimation_->setDuration(2.0);
  // Each repeat is one full turn lasting 2 seconds, and the count is large enough that the spin
  // goes on until stopReload removes it.
  startAnimation_->setRepeatCount(static_cast<float>(9.223372036854776e18));
  startAnimation_->setFromValue(static_cast<double>(0.0f));
  startAnimation_->setToValue(static_cast<double>(static_cast<float>(2 * M_PI)));
  // Anchoring at the centre makes the button turn in place rather than around a corner.
  button->layer().setAnchorPoint({0.5, 0.5});
  // The animation goes under the same key that stopReload removes.
  button->layer().addAnimation_forKey(startAnimation_, kSpinKey);
}

void OVToolBar::stopReload() {
  if (auto button = viewWithTag(kRefreshTag)) button->layer().removeAnimationForKey(kSpinKey);
}

}  // namespace orvik::app
