// A view showing an image, or its highlighted image while highlighted.
#ifndef ORVIK_PLATFORM_UI_IMAGE_VIEW_H_
#define ORVIK_PLATFORM_UI_IMAGE_VIEW_H_

#include <memory>

#include "platform/ui/image.h"
#include "platform/ui/view.h"

namespace platform {

class ImageView : public View {
 public:
  // Image views do not take touches unless told to.
  ImageView();
  explicit ImageView(const Rect& frame);
  // initWithImage: the frame takes the image's size (zero without an image).
  explicit ImageView(ImagePtr image);
  // initWithImage:highlightedImage:
  ImageView(ImagePtr image, ImagePtr highlightedImage);
  std::string className() const override { return "UIImageView"; }

  const ImagePtr& image() const { return image_; }
  virtual void setImage(ImagePtr image) { image_ = std::move(image); }
  const ImagePtr& highlightedImage() const { return highlightedImage_; }
  virtual void setHighlightedImage(ImagePtr image) { highlightedImage_ = std::move(image); }
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
  // What is on screen: the highlighted image while highlighted (when there
  // is one), else the image.
  const ImagePtr& displayedImage() const;

  // Resizes the view to its image's size, keeping the origin.
  void sizeToFit();

 protected:
  // "image": the displayed image's name (null without an image or name).
  void addJSONMembers(Dictionary& out) const override;

 private:
  ImagePtr image_;
  ImagePtr highlightedImage_;
  bool highlighted_ = false;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_UI_IMAGE_VIEW_H_
