// The spinning wheel a screen shows while it waits. Headless it only knows
// whether it spins; hidden while stopped unless told otherwise.
#ifndef ORVIK_PLATFORM_UI_ACTIVITY_INDICATOR_VIEW_H_
#define ORVIK_PLATFORM_UI_ACTIVITY_INDICATOR_VIEW_H_

#include <cstdint>

#include "platform/ui/view.h"

namespace platform {

enum class ActivityIndicatorViewStyle : int64_t { kWhiteLarge = 0, kWhite = 1, kGray = 2 };

class ActivityIndicatorView : public View {
 public:
  // A 20 x 20 indicator (37 x 37 for the large style), stopped and hidden.
  explicit ActivityIndicatorView(
      ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::kWhite);
  std::string className() const override { return "UIActivityIndicatorView"; }

  ActivityIndicatorViewStyle style() const { return style_; }
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool hides);

 protected:
  // "animating".
  void addJSONMembers(Dictionary& out) const override;

 private:
  ActivityIndicatorViewStyle style_;
  bool animating_ = false;
  bool hidesWhenStopped_ = true;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_UI_ACTIVITY_INDICATOR_VIEW_H_
