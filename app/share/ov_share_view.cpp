/*
 * Builds and animates the share sheet. init places the sheet just below the screen, and setup
 * fills it: a half-black dimming view that dismisses on tap, one image button and label per
 * kTargets entry in a row, and a Cancel button. show attaches the dimming view and the sheet to a
 * window and slides the sheet up; dismiss reverses this and detaches both. Control callbacks hold
 * the sheet weakly, animation blocks hold it strongly until they finish, and isShowed_ turns true
 * only when the show animation completes.
 */
#include "app/share/ov_share_view.h"

#include "app/util/ui_color_orvik.h"
#include "platform/runtime/trace.h"
#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image.h"
#include "platform/ui/label.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace orvik::app {

namespace {

// tag is the number handed to the share block, image the bundle image name, label the caption
// under the button.
struct ShareTarget {
  int64_t tag;
  const char* image;
  const char* label;
};

// Tags run 1 to 4 in order, and setup also uses each tag as its column index.
constexpr ShareTarget kTargets[] = {
    {1, "weixin_zone", "朋友圈"},
    {2, "weixin", "微信"},
    {3, "weibo", "微博"},
    {4, "QQ", "QQ"},
};

// Emits a "screen" trace event naming the sheet change.
void ScreenChanged(const char* what) {
  platform::Trace::shared().emit("screen", platform::Dictionary{{"what", platform::Value(what)}});
}

}  // namespace

std::shared_ptr<OVShareView> OVShareView::init() {
  auto screen = platform::MainScreenBounds();
  // The origin's y equals the screen height, so the sheet starts just below the bottom edge.
  auto sheet =
      std::make_shared<OVShareView>(platform::Rect(0, screen.height(), screen.width(), kHeight));
  sheet->setup();
  return sheet;
}

void OVShareView::setup() {
  using namespace UIColorOrvik;
  auto screen = platform::MainScreenBounds();
  double width = screen.width(), height = screen.height();
  // The four 60-point buttons take 240; the rest splits into five equal gaps around and between
  // them.
  double gap = (width - 240) / 5;
  // The callbacks capture this weak handle, so the sheet's own controls and gesture do not keep it
  // alive.
  std::weak_ptr<OVShareView> weak = sharedAs<OVShareView>();

  setBackgroundColor(colorWithHexString("f3f3f3"));

  // The dimming view covers the whole screen and starts invisible; show adds it to the window next
  // to the sheet, not inside it.
  backView_ = std::make_shared<platform::View>(platform::Rect(0, 0, width, height));
  backView_->setBackgroundColor(platform::Color::colorWithWhite_alpha(0, 0.5));
  backView_->setAlpha(0);
  backView_->addGestureRecognizer(
      std::make_shared<platform::TapGestureRecognizer>(weak, [weak](platform::GestureRecognizer&) {
        if (auto sheet = weak.lock()) sheet->dismiss();
      }));

  for (const auto& target : kTargets) {
    // Column x for tag n is n gaps plus n-1 buttons; on a 320-wide screen the gap is 16, so tag 1
    // sits at 16 and tag 4 at 64+180=244.
    double x = target.tag * gap + (target.tag - 1) * 60;
    auto button = platform::Button::buttonWithType(platform::ButtonType::kCustom);
    button->setTag(target.tag);
    button->setFrame(platform::Rect(x, 30, 60, 60));
    auto image = platform::Image::imageNamed(target.image);
    button->setImage_forState(image, platform::kControlStateNormal);
    button->setImage_forState(image, platform::kControlStateHighlighted);
    button->addTarget_action_forControlEvents(
        weak,
        [weak](platform::Control& sender) {
          if (auto sheet = weak.lock()) sheet->shareButtonClick(sender);
        },
        platform::kControlEventTouchUpInside);
    addSubview(button);

    auto label = std::make_shared<platform::Label>(platform::Rect(x, 100, 60, 15));
    label->setText(target.label);
    label->setFont(platform::Font::systemFontOfSize(12));
    label->setTextColor(colorWithHexString("333333"));
    label->setTextAlignment(platform::TextAlignment::kCenter);
    addSubview(label);
  }

  auto cancel = platform::Button::buttonWithType(platform::ButtonType::kCustom);
  // Cancel spans the width between the outer gaps, below the labels.
  cancel->setFrame(platform::Rect(gap, 145, width - 2 * gap, 40));
  cancel->setTitle_forState("取消", platform::kControlStateNormal);
  cancel->titleLabel()->setFont(platform::Font::systemFontOfSize(16));
  cancel->setTitleColor_forState(themeColor(), platform::kControlStateNormal);
  cancel->layer().setBorderColor(themeColor());
  cancel->layer().setBorderWidth(1);
  cancel->layer().setCornerRadius(4);
  cancel->addTarget_action_forControlEvents(
      weak,
      [weak](platform::Control&) {
        if (auto sheet = weak.lock()) sheet->dismiss();
      },
      platform::kControlEventTouchUpInside);
  addSubview(cancel);
}

void OVShareView::show() {
  // Falls back to the first window when there is no key window.
  auto window = platform::Window::keyWindow();
  if (!window) {
    auto windows = platform::Window::windows();
    if (!windows.empty()) window = windows.front();
  }
  if (!window) {
    platform::Log("OVShareView: no window to show the share sheet in");
    return;
  }
  auto self = sharedAs<OVShareView>();
  // The dimming view goes in first so the sheet is stacked above it.
  window->addSubview(backView_);
  window->addSubview(self);
  // Reset to transparent so every show fades in from zero, even after an earlier dismiss.
  backView_->setAlpha(0);
  // The final top edge puts the sheet's kHeight flush with the screen bottom.
  double top = platform::MainScreenBounds().height() - kHeight;
  auto back = backView_;
  platform::View::animateWithDuration_delay_options_animations_completion(
      0.2, 0, 0,
      [self, back, top] {
        back->setAlpha(0.5);
        auto f = self->frame();
        self->setFrame(platform::Rect(f.origin.x, top, f.size.width, f.size.height));
      },
      [self](bool) {
        // Marked shown only after the slide-up ends, so a dismiss during it does nothing.
        self->isShowed_ = true;
        ScreenChanged("share sheet shown");
      });
}

void OVShareView::dismiss() {
  // Does nothing until the show animation has completed.
  if (!isShowed_) return;
  auto self = sharedAs<OVShareView>();
  auto back = backView_;
  double bottom = platform::MainScreenBounds().height();
  platform::View::animateWithDuration_delay_options_animations_completion(
      0.25, 0, 0,
      [self, back, bottom] {
        back->setAlpha(0);
        auto f = self->frame();
        self->setFrame(platform::Rect(f.origin.x, bottom, f.size.width, f.size.height));
      },
      [self, back](bool) {
        // Both views are detached, and the flag cleared, only when the slide-down has finished.
        back->removeFromSuperview();
        self->removeFromSuperview();
        self->isShowed_ = false;
        ScreenChanged("share sheet closed");
      });
}

void OVShareView::shareButtonClick(platform::View& sender) {
  // The target's tag (1 to 4) reaches the block before the sheet starts closing; without a block
  // the sheet only closes.
  if (sharBlock_) sharBlock_(sender.tag());
  dismiss();
}

void OVShareView::addJSONMembers(platform::Dictionary& out) const {
  // Adds the shown flag to the view's JSON description.
  out.set("isShowed", platform::Value(isShowed_));
}

}  // namespace orvik::app
