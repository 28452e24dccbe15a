// A web page shared by its address (record code 5): what the app's share
// sheet sends.
#ifndef ORVIK_BRIDGES_WECHAT_WX_WEBPAGE_OBJECT_H_
#define ORVIK_BRIDGES_WECHAT_WX_WEBPAGE_OBJECT_H_

#include <cstdint>
#include <memory>

#include "bridges/wechat/wx_types.h"
#include "bridges/wechat/wx_media_object.h"

namespace orvik::wechat {

class WXWebpageObject : public WXMediaObject {
 public:
  static std::shared_ptr<WXWebpageObject> object() { return std::make_shared<WXWebpageObject>(); }

  const Text& webpageUrl() const { return webpageUrl_; }
  void setWebpageUrl(Text webpageUrl) { webpageUrl_ = std::move(webpageUrl); }

 private:
  Text webpageUrl_;
};

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_WX_WEBPAGE_OBJECT_H_
