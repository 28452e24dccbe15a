// One button of the radial menu: an image (and a content image centred on
// it) that reports touches to its menu. The menu places it: the start point
// is its centre while closed, the end point its resting centre while open,
// and the near and far points the overshoot of its flight.
#ifndef ORVIK_APP_RADIAL_MENU_RADIAL_MENU_ITEM_H_
#define ORVIK_APP_RADIAL_MENU_RADIAL_MENU_ITEM_H_

#include <memory>

#include "platform/ui/image_view.h"

namespace orvik::app {

class RadialMenuItem;

class RadialMenuItemDelegate {
 public:
  virtual ~RadialMenuItemDelegate() = default;
  virtual void RadialMenuItemTouchesBegan(RadialMenuItem& /*item*/) {}
  virtual void RadialMenuItemTouchesEnd(RadialMenuItem& /*item*/) {}
};

class RadialMenuItem : public platform::ImageView {
 public:
  // initWithImage:highlightedImage:ContentImage:highlightedContentImage:
  RadialMenuItem(platform::ImagePtr image, platform::ImagePtr highlightedImage,
                 platform::ImagePtr contentImage, platform::ImagePtr highlightedContentImage);
  // The content view is a subview, so items are made shared.
  static std::shared_ptr<RadialMenuItem>
  initWithImage_highlightedImage_ContentImage_highlightedContentImage(
      platform::ImagePtr image, platform::ImagePtr highlightedImage,
      platform::ImagePtr contentImage, platform::ImagePtr highlightedContentImage);
  std::string className() const override { return "RadialMenuItem"; }

  const std::shared_ptr<platform::ImageView>& contentImageView() const { return contentImageView_; }

  platform::Point startPoint() const { return startPoint_; }
  void setStartPoint(platform::Point p) { startPoint_ = p; }
  platform::Point endPoint() const { return endPoint_; }
  void setEndPoint(platform::Point p) { endPoint_ = p; }
  platform::Point nearPoint() const { return nearPoint_; }
  void setNearPoint(platform::Point p) { nearPoint_ = p; }
  platform::Point farPoint() const { return farPoint_; }
  void setFarPoint(platform::Point p) { farPoint_ = p; }

  // Not owned.
  std::shared_ptr<RadialMenuItemDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<RadialMenuItemDelegate> d) { delegate_ = std::move(d); }

  bool isStartButton() const { return isStartButton_; }
  void setIsStartButton(bool b) { isStartButton_ = b; }
  bool selected() const { return selected_; }
  // Shows the expanded image while selected, the normal one otherwise.
  void setSelected(bool selected);
  // The start button never shows a highlight.
  void setHighlighted(bool highlighted) override;

  const platform::ImagePtr& startNormalImage() const { return startNormalImage_; }
  void setStartNormalImage(platform::ImagePtr i) { startNormalImage_ = std::move(i); }
  const platform::ImagePtr& startExpandImage() const { return startExpandImage_; }
  void setStartExpandImage(platform::ImagePtr i) { startExpandImage_ = std::move(i); }

  void layoutSubviews() override;

  void touchesBegan_withEvent(const platform::TouchSet& touches,
                              const platform::Event* event) override;
  void touchesMoved_withEvent(const platform::TouchSet& touches,
                              const platform::Event* event) override;
  void touchesEnded_withEvent(const platform::TouchSet& touches,
                              const platform::Event* event) override;
  void touchesCancelled_withEvent(const platform::TouchSet& touches,
                                  const platform::Event* event) override;

 private:
  // A finger counts as on the item within half its size around it.
  bool inTouchArea(const platform::TouchSet& touches) const;

  std::shared_ptr<platform::ImageView> contentImageView_;
  platform::Point startPoint_, endPoint_, nearPoint_, farPoint_;
  std::weak_ptr<RadialMenuItemDelegate> delegate_;
  bool isStartButton_ = false;
  bool selected_ = false;
  platform::ImagePtr startNormalImage_, startExpandImage_;
};

}  // namespace orvik::app

#endif  // ORVIK_APP_RADIAL_MENU_RADIAL_MENU_ITEM_H_
