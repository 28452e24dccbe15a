/*
 * Adds four music addresses to the base media object. validate runs the base checks first, then
 * requires musicUrl and limits the other three to 255. Store and load call the base class before
 * handling the four music keys.
 */
#include "bridges/weibo/wb_music_object.h"

namespace orvik::weibo {

std::shared_ptr<WBMusicObject> WBMusicObject::object() { return std::make_shared<WBMusicObject>(); }

std::optional<std::string> WBMusicObject::validate() const {
  if (auto message = WBBaseMediaObject::validate()) return message;
  if (auto m =
          RequireText(musicUrl_, 255, "Music多媒体内容的musicUrl不能为空并且长度不能超过255")) {
    return m;
  }
  if (auto m =
          LimitText(musicLowBandUrl_, 255, "Music多媒体内容的musicLowBandUrl长度不能超过255")) {
    return m;
  }
  if (auto m = LimitText(musicStreamUrl_, 255, "Music多媒体内容的musicStreamUrl长度不能超过255")) {
    return m;
  }
  // This check's result is returned as is, so null here means every check passed.
  return LimitText(musicLowBandStreamUrl_, 255,
                   "Music多媒体内容的musicLowBandStreamUrl长度不能超过255");
}

void WBMusicObject::storeToDictionary(platform::Dictionary& dictionary) const {
  WBBaseMediaObject::storeToDictionary(dictionary);
  PutText(dictionary, "musicUrl", musicUrl_);
  PutText(dictionary, "musicLowBandUrl", musicLowBandUrl_);
  PutText(dictionary, "musicStreamUrl", musicStreamUrl_);
  PutText(dictionary, "musicLowBandStreamUrl", musicLowBandStreamUrl_);
}

void WBMusicObject::loadFromDictionary(const platform::Dictionary& dictionary) {
  WBBaseMediaObject::loadFromDictionary(dictionary);
  musicUrl_ = TextFor(dictionary, "musicUrl");
  musicLowBandUrl_ = TextFor(dictionary, "musicLowBandUrl");
  musicStreamUrl_ = TextFor(dictionary, "musicStreamUrl");
  musicLowBandStreamUrl_ = TextFor(dictionary, "musicLowBandStreamUrl");
}

}  // namespace orvik::weibo
