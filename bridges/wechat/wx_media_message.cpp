/*
 * Encodes a thumbnail image as JPEG into the message's thumbData, keeping the old data whenever
 * there is no image or no encoding.
 */
#include "bridges/wechat/wx_media_message.h"

#include "platform/ui/image.h"

namespace orvik::wechat {
namespace {
constexpr double kThumbJPEGQuality = 0.6;
}

void WXMediaMessage::setThumbImage(const std::shared_ptr<platform::Image>& image) {
  if (!image) return;
  if (std::optional<platform::Data> jpeg = platform::JPEGRepresentation(image, kThumbJPEGQuality)) {
    thumbData_ = std::move(*jpeg);
  }
}

}  // namespace orvik::wechat
