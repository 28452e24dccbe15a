/*
 * Creates Image objects from bundle names, raw data, files, bitmaps or a solid colour. All of
 * these end in imageWithBitmap, which rejects malformed bitmaps and bad scales. Named images go
 * through a per-app cache that holds weak pointers: the lookup happens under the mutex, reading
 * and decoding happen outside it, and the result is stored under the mutex again. The cache
 * therefore never keeps an image alive by itself. The JPEG and PNG representations pass an image's
 * bitmap to the codec and drop its error.
 */
#include "platform/ui/image.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "platform/device/app_context.h"
#include "platform/device/atomic_file.h"
#include "platform/device/bundle.h"
#include "platform/device/device.h"

namespace platform {

namespace {

// "name@2x.png" and "name@2x" have scale 2; "@3x" 3.
double ScaleFromFileName(const std::filesystem::path& path) {
  std::string stem = path.stem().string();
  auto at = stem.rfind('@');
  // Matches only a single character between '@' and a final 'x': "icon@2x" has at=4 and size 7 =
  // 4+3, while "a@10x" has size 5 ≠ 2+3 and gets 1. A '0' digit also gives 1.
  if (at == std::string::npos || stem.size() != at + 3 || stem[at + 2] != 'x') return 1;
  char digit = stem[at + 1];
  return digit >= '1' && digit <= '9' ? digit - '0' : 1;
}

struct ImageCache {
  std::mutex mu;
  // Keyed by the file's path and the name it was asked for, since the name
  // travels with the image.
  std::map<std::pair<std::string, std::string>, std::weak_ptr<Image>> images;
};

// The app process's named images.
std::shared_ptr<ImageCache> Cache() { return AppContext::Current()->get<ImageCache>(); }

double PreferredScale() {
  auto device = Device::current();
  // Without a current device, the @2x variant is preferred.
  return device ? device->screen().scale : 2;
}

}  // namespace

std::shared_ptr<Image> Image::imageNamed(const std::string& name) {
  auto bundle = Bundle::mainBundle();
  if (!bundle) return nullptr;
  return imageNamed_inBundle(name, *bundle);
}

std::shared_ptr<Image> Image::imageNamed_inBundle(const std::string& name, const Bundle& bundle) {
  if (name.empty()) return nullptr;
  auto resource = bundle.imageNamed(name, PreferredScale());
  if (!resource) return nullptr;
  // The name is part of the key because two names can resolve to one file, yet each image carries
  // the name it was asked for.
  auto key = std::make_pair(resource->path.string(), name);
  auto holder = Cache();
  ImageCache& cache = *holder;
  {
    std::lock_guard<std::mutex> lock(cache.mu);
    if (auto it = cache.images.find(key); it != cache.images.end()) {
      // An entry whose image has been released falls through to a fresh load, which then
      // overwrites it.
      if (auto image = it->second.lock()) return image;
    }
  }
  // The lock is not held while reading and decoding. Two threads can decode the same file, and the
  // later store replaces the earlier one, while both callers keep their own objects.
  auto bytes = ReadFileContents(resource->path);
  if (!bytes) return nullptr;
  auto bitmap = DecodeImage(*bytes);
  if (!bitmap) return nullptr;
  auto image = imageWithBitmap(std::move(*bitmap), resource->scale, name);
  std::lock_guard<std::mutex> lock(cache.mu);
  cache.images[key] = image;
  return image;
}

void Image::clearCache() {
  auto holder = Cache();
  ImageCache& cache = *holder;
  std::lock_guard<std::mutex> lock(cache.mu);
  cache.images.clear();
}

std::shared_ptr<Image> Image::imageWithData(const Data& data) {
  return imageWithData_scale(data, 1);
}

std::shared_ptr<Image> Image::imageWithData_scale(const Data& data, double scale) {
  auto bitmap = DecodeImage(data);
  if (!bitmap) return nullptr;
  return imageWithBitmap(std::move(*bitmap), scale);
}

std::shared_ptr<Image> Image::imageWithContentsOfFile(const std::filesystem::path& path) {
  auto bytes = ReadFileContents(path);
  if (!bytes) return nullptr;
  return imageWithData_scale(*bytes, ScaleFromFileName(path));
}

std::shared_ptr<Image> Image::imageWithBitmap(Bitmap bitmap, double scale,
                                              std::optional<std::string> name) {
  // `!(scale > 0)` also rejects NaN, and isfinite rejects infinity.
  if (!bitmap.isValid() || !(scale > 0) || !std::isfinite(scale)) return nullptr;
  return std::shared_ptr<Image>(new Image(std::move(bitmap), scale, std::move(name)));
}

std::shared_ptr<Image> Image::imageWithColor_size(const Color& color, Size size, double scale) {
  auto rgba = color.rgba();
  if (!rgba || !(scale > 0)) return nullptr;
  // Pixel size is rounded up: 10.2 × 3 points at scale 2 gives 21 × 6 pixels.
  double w = std::ceil(size.width * scale), h = std::ceil(size.height * scale);
  // The product is taken in double so it cannot wrap, and a negative or NaN size fails `w >= 1`.
  if (!(w >= 1 && h >= 1) || w * h > static_cast<double>(kMaxImagePixels)) return nullptr;
  auto channel = [](double v) {
    // Channels are clamped, then rounded: 0.5 → 127.5 → 128.
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
  };
  uint8_t px[4] = {channel(rgba->red), channel(rgba->green), channel(rgba->blue),
                   channel(rgba->alpha)};
  Bitmap bitmap;
  bitmap.width = static_cast<size_t>(w);
  bitmap.height = static_cast<size_t>(h);
  bitmap.rgba.resize(bitmap.width * bitmap.height * 4);
  for (size_t i = 0; i < bitmap.rgba.size(); i += 4) std::copy(px, px + 4, &bitmap.rgba[i]);
  return imageWithBitmap(std::move(bitmap), scale);
}

std::optional<Data> JPEGRepresentation(const std::shared_ptr<Image>& image, double quality) {
  if (!image) return std::nullopt;
  auto data = EncodeJPEG(image->bitmap(), quality);
  if (!data) return std::nullopt;
  // The codec's error is discarded, so callers see only absence.
  return std::move(*data);
}

std::optional<Data> PNGRepresentation(const std::shared_ptr<Image>& image) {
  if (!image) return std::nullopt;
  auto data = EncodePNG(image->bitmap());
  if (!data) return std::nullopt;
  return std::move(*data);
}

}  // namespace platform
