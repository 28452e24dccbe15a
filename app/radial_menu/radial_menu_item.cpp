/*
 * Implements one radial-menu button: a base image view with a content image view centred on it. A
 * selected state swaps between the normal and expanded images saved at construction. Touch
 * handling highlights both images and reports to a weakly held delegate. A touch highlights the
 * item and notifies the delegate at once, moving outside the enlarged touch area drops the
 * highlight, and ending clears it and notifies again only when the finger is still inside. Items
 * come from the static factory, which adds the content view once the item is shared.
 */
#include "app/radial_menu/radial_menu_item.h"

namespace orvik::app {

RadialMenuItem::RadialMenuItem(platform::ImagePtr image, platform::ImagePtr highlightedImage,
                               platform::ImagePtr contentImage,
                               platform::ImagePtr highlightedContentImage)
    : platform::ImageView(image, highlightedImage) {
  setUserInteractionEnabled(true);
  contentImageView_ = std::make_shared<platform::ImageView>(contentImage);
  contentImageView_->setHighlightedImage(std::move(highlightedContentImage));
  // The construction images double as the normal and expanded images that setSelected switches
  // between.
  startNormalImage_ = std::move(image);
  startExpandImage_ = std::move(highlightedImage);
}

std::shared_ptr<RadialMenuItem>
RadialMenuItem::initWithImage_highlightedImage_ContentImage_highlightedContentImage(
    platform::ImagePtr image, platform::ImagePtr highlightedImage, platform::ImagePtr contentImage,
    platform::ImagePtr highlightedContentImage) {
  auto item =
      std::make_shared<RadialMenuItem>(std::move(image), std::move(highlightedImage),
                                       std::move(contentImage), std::move(highlightedContentImage));
  // The subview link is made only after make_shared has given the item an owner.
  item->addSubview(item->contentImageView_);
  return item;
}

void RadialMenuItem::setSelected(bool selected) {
  selected_ = selected;
  // Only the base image changes; the highlighted image and both content images stay as they are.
  setImage(selected ? startExpandImage_ : startNormalImage_);
}

void RadialMenuItem::setHighlighted(bool highlighted) {
  // A start button skips highlighting for both its own image and its content image, so touch
  // handling never changes how it looks.
  if (isStartButton_) return;
  platform::ImageView::setHighlighted(highlighted);
  contentImageView_->setHighlighted(highlighted);
}

void RadialMenuItem::layoutSubviews() {
  // Bounds follow the current image, so an image swap in setSelected resizes the item at the next
  // layout; with no image the size is zero.
  platform::Size size = image() ? image()->size() : platform::Size{};
  setBounds(platform::Rect(0, 0, size.width, size.height));
  const auto& content = contentImageView_->image();
  double w = content ? static_cast<float>(content->size().width) : 0;
  double h = content ? static_cast<float>(content->size().height) : 0;
  // Centres the content; for example, a 60x60 item with a 20x30 content image puts it at (20, 15).
  contentImageView_->setFrame(
      platform::Rect(size.width / 2 - w / 2, size.height / 2 - h / 2, w, h));
}

bool RadialMenuItem::inTouchArea(const platform::TouchSet& touches) const {
  if (touches.empty()) return false;
  // Only the first touch in the set is tested.
  platform::Point p = touches.front()->locationInView(this);
  platform::Rect b = bounds();
  // Negative insets grow the rect by half its size on each side, so a 40x40 item accepts points
  // from (-20,-20) to (60,60).
  return b.insetBy(-b.width() / 2, -b.height() / 2).containsPoint(p);
}

void RadialMenuItem::touchesBegan_withEvent(const platform::TouchSet&, const platform::Event*) {
  setHighlighted(true);
  // The delegate hears of the touch at once, whether or not it later ends inside.
  if (auto d = delegate()) d->RadialMenuItemTouchesBegan(*this);
}

void RadialMenuItem::touchesMoved_withEvent(const platform::TouchSet& touches,
                                            const platform::Event*) {
  if (!inTouchArea(touches)) setHighlighted(false);
}

void RadialMenuItem::touchesEnded_withEvent(const platform::TouchSet& touches,
                                            const platform::Event*) {
  setHighlighted(false);
  // The highlight is cleared first so a release outside still un-highlights, but only a release
  // inside the touch area reaches the delegate.
  if (!inTouchArea(touches)) return;
  if (auto d = delegate()) d->RadialMenuItemTouchesEnd(*this);
}

void RadialMenuItem::touchesCancelled_withEvent(const platform::TouchSet&, const platform::Event*) {
  setHighlighted(false);
}

}  // namespace orvik::app
