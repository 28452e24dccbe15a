// An animated sticker shared by its bytes (record code 8).
#ifndef ORVIK_BRIDGES_WECHAT_WX_EMOTICON_OBJECT_H_
#define ORVIK_BRIDGES_WECHAT_WX_EMOTICON_OBJECT_H_

#include <cstdint>
#include <memory>

#include "bridges/wechat/wx_types.h"
#include "bridges/wechat/wx_media_object.h"

namespace orvik::wechat {

class WXEmoticonObject : public WXMediaObject {
 public:
  // Each call returns a new, separately owned object with no bytes.
  static std::shared_ptr<WXEmoticonObject> object() { return std::make_shared<WXEmoticonObject>(); }

  const Bytes& emoticonData() const { return emoticonData_; }
  // The bytes are taken by value and moved in; nothing checks their size or form here.
  void setEmoticonData(Bytes emoticonData) { emoticonData_ = std::move(emoticonData); }

 private:
  Bytes emoticonData_;
};

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_WX_EMOTICON_OBJECT_H_
