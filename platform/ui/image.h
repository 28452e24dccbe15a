// An immutable decoded image: pixels, the scale at which they map to points,
// and the name it was found under (kept for the `show json` view form).
#ifndef ORVIK_PLATFORM_UI_IMAGE_H_
#define ORVIK_PLATFORM_UI_IMAGE_H_

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/value.h"
#include "platform/ui/color.h"
#include "platform/ui/geometry.h"
#include "platform/ui/image_codec.h"

namespace platform {

class Bundle;

class Image {
 public:
  // From the main bundle (Bundle::mainBundle()): "load_err" finds load_err.png
  // or its @2x variant (the one matching the device's screen scale first);
  // a name with an extension is looked up as written. Null when the bundle
  // has no such image or it does not decode. Images are cached per file, as
  // the phone does, so a second call returns the same object.
  static std::shared_ptr<Image> imageNamed(const std::string& name);
  static std::shared_ptr<Image> imageNamed_inBundle(const std::string& name, const Bundle& bundle);
  // Scale 1. Null for data that does not decode.
  static std::shared_ptr<Image> imageWithData(const Data& data);
  static std::shared_ptr<Image> imageWithData_scale(const Data& data, double scale);
  // The scale comes from the file name ("@2x" gives 2). Null when the file is
  // missing or does not decode.
  static std::shared_ptr<Image> imageWithContentsOfFile(const std::filesystem::path& path);
  // Pixels made in code; null for a malformed bitmap or a scale that is not
  // positive.
  static std::shared_ptr<Image> imageWithBitmap(Bitmap bitmap, double scale = 1,
                                                std::optional<std::string> name = std::nullopt);
  // A `size`-point image (at `scale`) filled with the colour; null for an
  // empty size or a pattern colour.
  static std::shared_ptr<Image> imageWithColor_size(const Color& color, Size size,
                                                    double scale = 1);

  // In points: pixels divided by the scale.
  Size size() const {
    return {static_cast<double>(bitmap_.width) / scale_,
            static_cast<double>(bitmap_.height) / scale_};
  }
  double scale() const { return scale_; }
  const Bitmap& bitmap() const { return bitmap_; }
  size_t pixelWidth() const { return bitmap_.width; }
  size_t pixelHeight() const { return bitmap_.height; }
  // The name the image was found under ("load_err", "icon29_29@2x.png");
  // absent for images made from data or pixels.
  const std::optional<std::string>& name() const { return name_; }

  // Drops the imageNamed cache (hosts switching apps, test fixtures).
  static void clearCache();

 private:
  Image(Bitmap bitmap, double scale, std::optional<std::string> name)
      : bitmap_(std::move(bitmap)), scale_(scale), name_(std::move(name)) {}

  const Bitmap bitmap_;
  const double scale_;
  const std::optional<std::string> name_;
};

using ImagePtr = std::shared_ptr<Image>;

// Encodings of an image's pixels; absent for a null image or when the
// encoder fails. `quality` runs from 0 (smallest) to 1 (best).
std::optional<Data> JPEGRepresentation(const std::shared_ptr<Image>& image, double quality);
std::optional<Data> PNGRepresentation(const std::shared_ptr<Image>& image);

}  // namespace platform

#endif  // ORVIK_PLATFORM_UI_IMAGE_H_
