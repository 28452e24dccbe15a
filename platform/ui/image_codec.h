// Decoding and encoding of image files through the system's codec libraries
// (libpng, libjpeg, giflib). Pixels are straight (not premultiplied) RGBA,
// 8 bits a channel, rows top first.
#ifndef ORVIK_PLATFORM_UI_IMAGE_CODEC_H_
#define ORVIK_PLATFORM_UI_IMAGE_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

namespace platform {

struct Bitmap {
  size_t width = 0;
  size_t height = 0;
  std::vector<uint8_t> rgba;  // width * height * 4 bytes

  struct Pixel {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Pixel&, const Pixel&) = default;
  };
  Pixel pixelAt(size_t x, size_t y) const {
    const uint8_t* p = &rgba[(y * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  bool isValid() const { return width > 0 && height > 0 && rgba.size() == width * height * 4; }
};

enum class ImageFormat { kPNG, kJPEG, kGIF };

// The format named by the data's signature; absent for anything else.
std::optional<ImageFormat> SniffImageFormat(const Data& data);

// Images larger than this many pixels are refused rather than allocated: no
// phone screen needs them and a forged header must not exhaust memory.
inline constexpr size_t kMaxImagePixels = size_t{1} << 26;

// Decodes PNG, JPEG or GIF (the first frame). Truncated, corrupt or unknown
// data is an error naming the reason (kCocoaErrorDomain); never a crash.
Result<Bitmap> DecodeImage(const Data& data);

// PNG with alpha, lossless.
Result<Data> EncodePNG(const Bitmap& bitmap);
// Baseline JPEG; `quality` from 0 (smallest) to 1 (best), clamped. JPEG has
// no alpha: pixels are composed over black, as a phone's encoder does with a
// premultiplied image.
Result<Data> EncodeJPEG(const Bitmap& bitmap, double quality);

}  // namespace platform

#endif  // ORVIK_PLATFORM_UI_IMAGE_CODEC_H_
