// Common base of the seven media objects, so that a message can hold any one
// of them and the record packer can tell them apart by class.
#ifndef ORVIK_BRIDGES_WECHAT_WX_MEDIA_OBJECT_H_
#define ORVIK_BRIDGES_WECHAT_WX_MEDIA_OBJECT_H_

namespace orvik::wechat {

class WXMediaObject {
 public:
  virtual ~WXMediaObject() = default;
};

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_WX_MEDIA_OBJECT_H_
