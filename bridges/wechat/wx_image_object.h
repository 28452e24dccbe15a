// An image shared through WeChat: by its bytes or by address (record code 2).
#ifndef ORVIK_BRIDGES_WECHAT_WX_IMAGE_OBJECT_H_
#define ORVIK_BRIDGES_WECHAT_WX_IMAGE_OBJECT_H_

#include <cstdint>
#include <memory>

#include "bridges/wechat/wx_types.h"
#include "bridges/wechat/wx_media_object.h"

namespace orvik::wechat {

class WXImageObject : public WXMediaObject {
 public:
  static std::shared_ptr<WXImageObject> object() { return std::make_shared<WXImageObject>(); }

  const Bytes& imageData() const { return imageData_; }
  void setImageData(Bytes imageData) { imageData_ = std::move(imageData); }
  const Text& imageUrl() const { return imageUrl_; }
  void setImageUrl(Text imageUrl) { imageUrl_ = std::move(imageUrl); }

 private:
  Bytes imageData_;
  Text imageUrl_;
};

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_WX_IMAGE_OBJECT_H_
