// A music card: the page to open and, optionally, low-band and stream
// addresses for playing it in place.
#ifndef ORVIK_BRIDGES_WEIBO_WB_MUSIC_OBJECT_H_
#define ORVIK_BRIDGES_WEIBO_WB_MUSIC_OBJECT_H_

#include "bridges/weibo/wb_base_media_object.h"

namespace orvik::weibo {

// A media object carrying four optional addresses; its overrides run the base class's step before
// the music fields, and className reports kClassName.
class WBMusicObject : public WBBaseMediaObject {
 public:
  static constexpr const char* kClassName = "WBMusicObject";
  // Returns a new object with all four addresses absent.
  static std::shared_ptr<WBMusicObject> object();

  std::string className() const override { return kClassName; }
  std::optional<std::string> validate() const override;
  void storeToDictionary(platform::Dictionary& dictionary) const override;
  void loadFromDictionary(const platform::Dictionary& dictionary) override;

  const std::optional<std::string>& musicUrl() const { return musicUrl_; }
  // Each setter replaces the stored value, and std::nullopt clears it.
  void setMusicUrl(std::optional<std::string> url) { musicUrl_ = std::move(url); }
  const std::optional<std::string>& musicLowBandUrl() const { return musicLowBandUrl_; }
  void setMusicLowBandUrl(std::optional<std::string> url) { musicLowBandUrl_ = std::move(url); }
  const std::optional<std::string>& musicStreamUrl() const { return musicStreamUrl_; }
  void setMusicStreamUrl(std::optional<std::string> url) { musicStreamUrl_ = std::move(url); }
  const std::optional<std::string>& musicLowBandStreamUrl() const { return musicLowBandStreamUrl_; }
  void setMusicLowBandStreamUrl(std::optional<std::string> url) {
    musicLowBandStreamUrl_ = std::move(url);
  }

 private:
  // The one address validate requires; it and the three below are each limited to 255 by validate.
  std::optional<std::string> musicUrl_;
  // Each field is stored and loaded under a key spelled like its name without the trailing
  // underscore.
  std::optional<std::string> musicLowBandUrl_;
  std::optional<std::string> musicStreamUrl_;
  std::optional<std::string> musicLowBandStreamUrl_;
};

}  // namespace orvik::weibo

#endif  // ORVIK_BRIDGES_WEIBO_WB_MUSIC_OBJECT_H_
