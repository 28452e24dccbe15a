// A video shared by its addresses (record code 4).
#ifndef ORVIK_BRIDGES_WECHAT_WX_VIDEO_OBJECT_H_
#define ORVIK_BRIDGES_WECHAT_WX_VIDEO_OBJECT_H_

#include <cstdint>
#include <memory>

#include "bridges/wechat/wx_types.h"
#include "bridges/wechat/wx_media_object.h"

namespace orvik::wechat {

// Holds two optional addresses of a video, the normal one and the low-bandwidth one. Each is
// absent until set and becomes absent again when set to nullopt.
class WXVideoObject : public WXMediaObject {
 public:
  // Makes a fresh object with both addresses absent.
  static std::shared_ptr<WXVideoObject> object() { return std::make_shared<WXVideoObject>(); }

  const Text& videoUrl() const { return videoUrl_; }
  void setVideoUrl(Text videoUrl) { videoUrl_ = std::move(videoUrl); }
  const Text& videoLowBandUrl() const { return videoLowBandUrl_; }
  void setVideoLowBandUrl(Text videoLowBandUrl) { videoLowBandUrl_ = std::move(videoLowBandUrl); }

 private:
  Text videoUrl_;
  Text videoLowBandUrl_;
};

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_WX_VIDEO_OBJECT_H_
