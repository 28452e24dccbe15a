// Content for a third-party app (record code 7): the only kind of content
// that WeChat may show through this app.
#ifndef ORVIK_BRIDGES_WECHAT_WX_APP_EXTEND_OBJECT_H_
#define ORVIK_BRIDGES_WECHAT_WX_APP_EXTEND_OBJECT_H_

#include <cstdint>
#include <memory>

#include "bridges/wechat/wx_types.h"
#include "bridges/wechat/wx_media_object.h"

namespace orvik::wechat {

class WXAppExtendObject : public WXMediaObject {
 public:
  static std::shared_ptr<WXAppExtendObject> object() { return std::make_shared<WXAppExtendObject>(); }

  const Text& url() const { return url_; }
  void setUrl(Text url) { url_ = std::move(url); }
  const Text& extInfo() const { return extInfo_; }
  void setExtInfo(Text extInfo) { extInfo_ = std::move(extInfo); }
  const Bytes& fileData() const { return fileData_; }
  void setFileData(Bytes fileData) { fileData_ = std::move(fileData); }

 private:
  Text url_;
  Text extInfo_;
  Bytes fileData_;
};

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_WX_APP_EXTEND_OBJECT_H_
