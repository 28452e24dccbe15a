// A piece of music shared by its addresses (record code 3).
#ifndef ORVIK_BRIDGES_WECHAT_WX_MUSIC_OBJECT_H_
#define ORVIK_BRIDGES_WECHAT_WX_MUSIC_OBJECT_H_

#include <cstdint>
#include <memory>

#include "bridges/wechat/wx_types.h"
#include "bridges/wechat/wx_media_object.h"

namespace orvik::wechat {

// Holds four optional addresses of one track: the normal and low-bandwidth addresses and the
// normal and low-bandwidth data addresses. Each stays absent until its setter is called, and
// setting nullopt makes it absent again.
class WXMusicObject : public WXMediaObject {
 public:
  // Returns a new object with every address absent; the shared pointer lets a message store it as
  // a WXMediaObject.
  static std::shared_ptr<WXMusicObject> object() { return std::make_shared<WXMusicObject>(); }

  const Text& musicUrl() const { return musicUrl_; }
  void setMusicUrl(Text musicUrl) { musicUrl_ = std::move(musicUrl); }
  const Text& musicLowBandUrl() const { return musicLowBandUrl_; }
  void setMusicLowBandUrl(Text musicLowBandUrl) { musicLowBandUrl_ = std::move(musicLowBandUrl); }
  const Text& musicDataUrl() const { return musicDataUrl_; }
  void setMusicDataUrl(Text musicDataUrl) { musicDataUrl_ = std::move(musicDataUrl); }
  const Text& musicLowBandDataUrl() const { return musicLowBandDataUrl_; }
  void setMusicLowBandDataUrl(Text musicLowBandDataUrl) { musicLowBandDataUrl_ = std::move(musicLowBandDataUrl); }

 private:
  Text musicUrl_;
  Text musicLowBandUrl_;
  Text musicDataUrl_;
  Text musicLowBandDataUrl_;
};

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_WX_MUSIC_OBJECT_H_
