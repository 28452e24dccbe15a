/*
 * Builds image views whose frame follows their image's size, and chooses which of two images is
 * shown from the highlighted flag. Both sizeToFit and the JSON description go through
 * displayedImage, so they follow that choice.
 */
#include "platform/ui/image_view.h"

namespace platform {

ImageView::ImageView() : ImageView(Rect()) {}

ImageView::ImageView(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

ImageView::ImageView(ImagePtr image) : ImageView(std::move(image), nullptr) {}

// Delegates to the frame constructor so touches are turned off. `image` is read there to size the
// frame before the body moves it into image_, so this order must stay.
ImageView::ImageView(ImagePtr image, ImagePtr highlightedImage)
    : ImageView(image ? Rect(Point(), image->size()) : Rect()) {
  image_ = std::move(image);
  highlightedImage_ = std::move(highlightedImage);
}

const ImagePtr& ImageView::displayedImage() const {
  return highlighted_ && highlightedImage_ ? highlightedImage_ : image_;
}

void ImageView::sizeToFit() {
  const ImagePtr& shown = displayedImage();
  Rect f = frame();
  setFrame(Rect(f.origin, shown ? shown->size() : Size()));
}

void ImageView::addJSONMembers(Dictionary& out) const {
  const ImagePtr& shown = displayedImage();
  out.set("image", shown && shown->name() ? Value(*shown->name()) : Value());
}

}  // namespace platform
