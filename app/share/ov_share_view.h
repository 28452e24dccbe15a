// The share sheet: slides up from the bottom edge over a dimmed screen and
// offers the four share targets (WeChat Moments, WeChat chat, Weibo, QQ)
// and Cancel. Picking a target hands its number to the sheet's block and
// closes the sheet; Cancel or a tap on the dimmed area only closes it.
#ifndef ORVIK_APP_SHARE_OV_SHARE_VIEW_H_
#define ORVIK_APP_SHARE_OV_SHARE_VIEW_H_

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ui/view.h"

namespace orvik::app {

class OVShareView : public platform::View {
 public:
  using SharBlock = std::function<void(int64_t target)>;
  static constexpr double kHeight = 210;

  // init: the sheet just below the bottom edge of the main screen, laid out.
  // Its controls call back into it, so sheets are made shared.
  static std::shared_ptr<OVShareView> init();
  explicit OVShareView(const platform::Rect& frame) : platform::View(frame) {}
  std::string className() const override { return "OVShareView"; }

  void setup();
  // Puts the dimming view and the sheet into the key window (else the first
  // window) and slides the sheet up; nothing without a window.
  void show();
  // Slides the sheet down and takes it off screen; only once it has shown.
  void dismiss();
  void shareButtonClick(platform::View& sender);

  const SharBlock& sharBlock() const { return sharBlock_; }
  void setSharBlock(SharBlock block) { sharBlock_ = std::move(block); }
  bool isShowed() const { return isShowed_; }
  void setIsShowed(bool s) { isShowed_ = s; }
  const std::shared_ptr<platform::View>& backView() const { return backView_; }
  void setBackView(std::shared_ptr<platform::View> v) { backView_ = std::move(v); }

 protected:
  // "isShowed".
  void addJSONMembers(platform::Dictionary& out) const override;

 private:
  bool isShowed_ = false;
  SharBlock sharBlock_;
  std::shared_ptr<platform::View> backView_;
};

}  // namespace orvik::app

#endif  // ORVIK_APP_SHARE_OV_SHARE_VIEW_H_
