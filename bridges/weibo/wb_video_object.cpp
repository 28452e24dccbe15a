/*
 * Validates, stores and loads the four video addresses on top of what WBBaseMediaObject handles.
 */
#include "bridges/weibo/wb_video_object.h"

namespace orvik::weibo {

std::shared_ptr<WBVideoObject> WBVideoObject::object() { return std::make_shared<WBVideoObject>(); }

// Returns the first failing check: the base object first, then videoUrl through RequireText, then
// the three other addresses through LimitText, each with a limit of 255. A valid object gets the
// result of the last LimitText.
std::optional<std::string> WBVideoObject::validate() const {
  if (auto message = WBBaseMediaObject::validate()) return message;
  if (auto m =
          RequireText(videoUrl_, 255, "Video多媒体内容的videoUrl不能为空并且长度不能超过255")) {
    return m;
  }
  if (auto m =
          LimitText(videoLowBandUrl_, 255, "Video多媒体内容的videoLowBandUrl长度不能超过255")) {
    return m;
  }
  if (auto m = LimitText(videoStreamUrl_, 255, "Video多媒体内容的videoStreamUrl长度不能超过255")) {
    return m;
  }
  return LimitText(videoLowBandStreamUrl_, 255,
                   "Video多媒体内容的videoLowBandStreamUrl长度不能超过255");
}

void WBVideoObject::storeToDictionary(platform::Dictionary& dictionary) const {
  WBBaseMediaObject::storeToDictionary(dictionary);
  PutText(dictionary, "videoUrl", videoUrl_);
  PutText(dictionary, "videoLowBandUrl", videoLowBandUrl_);
  PutText(dictionary, "videoStreamUrl", videoStreamUrl_);
  PutText(dictionary, "videoLowBandStreamUrl", videoLowBandStreamUrl_);
}

void WBVideoObject::loadFromDictionary(const platform::Dictionary& dictionary) {
  WBBaseMediaObject::loadFromDictionary(dictionary);
  // Every field is reassigned, so a key missing from the dictionary takes whatever TextFor returns
  // for it rather than keeping the old value.
  videoUrl_ = TextFor(dictionary, "videoUrl");
  videoLowBandUrl_ = TextFor(dictionary, "videoLowBandUrl");
  videoStreamUrl_ = TextFor(dictionary, "videoStreamUrl");
  videoLowBandStreamUrl_ = TextFor(dictionary, "videoLowBandStreamUrl");
}

}  // namespace orvik::weibo
