// A dark strip with Back, Refresh and Home buttons that reports taps through
// its click handler. Its Refresh button spins while a page loads: the spin
// is the app's loading indicator.
#ifndef ORVIK_APP_OV_TOOL_BAR_H_
#define ORVIK_APP_OV_TOOL_BAR_H_

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/ui/animation.h"
#include "platform/ui/view.h"

namespace orvik::app {

class OVToolBar : public platform::View, public platform::AnimationDelegate {
 public:
  using ClickBlock = std::function<void(int64_t tag)>;
  static constexpr int64_t kBackTag = 1;
  static constexpr int64_t kRefreshTag = 2;
  static constexpr int64_t kHomeTag = 3;

  // initWithFrame: (and, from an interface description, initWithCoder:):
  // the buttons are subviews, so toolbars are made shared.
  static std::shared_ptr<OVToolBar> initWithFrame(const platform::Rect& frame);
  explicit OVToolBar(const platform::Rect& frame) : platform::View(frame) {}
  std::string className() const override { return "OVToolBar"; }

  void buildToolBar();
  void toolClick(platform::View& sender);
  void startReload();
  void stopReload();
  void animationDidStop_finished(const std::shared_ptr<platform::Animation>&, bool) override {}

  const ClickBlock& clickBlock() const { return clickBlock_; }
  void setClickBlock(ClickBlock block) { clickBlock_ = std::move(block); }
  const std::shared_ptr<platform::BasicAnimation>& startAnimation() const {
    return startAnimation_;
  }
  void setStartAnimation(std::shared_ptr<platform::BasicAnimation> a) {
    startAnimation_ = std::move(a);
  }

 private:
  ClickBlock clickBlock_;
  std::shared_ptr<platform::BasicAnimation> startAnimation_;
};

}  // namespace orvik::app

#endif  // ORVIK_APP_OV_TOOL_BAR_H_
