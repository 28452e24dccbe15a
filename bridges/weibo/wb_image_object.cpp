/*
 * Holds one picture as encoded bytes. validate accepts it only when the bytes are present and no
 * larger than kMaxImageDataSize, the dictionary methods carry the bytes under "imageData", and
 * image decodes them on each call.
 */
#include "bridges/weibo/wb_image_object.h"

#include "platform/ui/image.h"

namespace orvik::weibo {

std::shared_ptr<WBImageObject> WBImageObject::object() { return std::make_shared<WBImageObject>(); }

std::optional<std::string> WBImageObject::validate() const {
  // Exactly 10485760 bytes passes; one byte more fails, as does an absent buffer.
  if (!imageData_ || imageData_->size() > kMaxImageDataSize) {
    return "消息的图片内容中，图片数据不能为空并且大小不能超过10M";
  }
  return std::nullopt;
}

platform::Dictionary WBImageObject::dictionaryWithImageObject(const WBImageObject& image) {
  platform::Dictionary dictionary;
  if (image.imageData_) dictionary.set("imageData", *image.imageData_);
  return dictionary;
}

std::shared_ptr<WBImageObject> WBImageObject::imageObjectWithDictionary(
    const platform::Dictionary& dictionary) {
  const platform::Data* data = dictionary.get("imageData").dataIf();
  if (data == nullptr) return nullptr;
  auto image = WBImageObject::object();
  image->imageData_ = *data;
  return image;
}

std::shared_ptr<platform::Image> WBImageObject::image() const {
  if (!imageData_) return nullptr;
  return platform::Image::imageWithData(*imageData_);
}

}  // namespace orvik::weibo
