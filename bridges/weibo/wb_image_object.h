// One encoded picture attached to a post.
#ifndef ORVIK_BRIDGES_WEIBO_WB_IMAGE_OBJECT_H_
#define ORVIK_BRIDGES_WEIBO_WB_IMAGE_OBJECT_H_

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/value.h"

namespace platform {
class Image;
}

namespace orvik::weibo {

class WBImageObject {
 public:
  // Weibo takes pictures up to 10 MB (inclusive).
  static constexpr size_t kMaxImageDataSize = 10485760;

  static std::shared_ptr<WBImageObject> object();

  std::optional<std::string> validate() const;

  // No class key: the message's "imageObject" slot says what it is.
  static platform::Dictionary dictionaryWithImageObject(const WBImageObject& image);
  // Null unless the dictionary holds "imageData" bytes.
  static std::shared_ptr<WBImageObject> imageObjectWithDictionary(
      const platform::Dictionary& dictionary);

  const std::optional<platform::Data>& imageData() const { return imageData_; }
  void setImageData(std::optional<platform::Data> data) { imageData_ = std::move(data); }
  // The picture decoded from imageData, or null when absent or undecodable.
  std::shared_ptr<platform::Image> image() const;

 private:
  std::optional<platform::Data> imageData_;
};

}  // namespace orvik::weibo

#endif  // ORVIK_BRIDGES_WEIBO_WB_IMAGE_OBJECT_H_
