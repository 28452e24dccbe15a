// A video card: the page to open and, optionally, low-band and stream
// addresses for playing it in place.
#ifndef ORVIK_BRIDGES_WEIBO_WB_VIDEO_OBJECT_H_
#define ORVIK_BRIDGES_WEIBO_WB_VIDEO_OBJECT_H_

#include "bridges/weibo/wb_base_media_object.h"

namespace orvik::weibo {

// Media object with one required address, videoUrl, and three optional ones. validate() enforces
// this and a limit of 255 on each, and the four are stored under keys equal to their getter names.
class WBVideoObject : public WBBaseMediaObject {
 public:
  // Returned by className(); a compile-time constant, so it can be read without an instance.
  static constexpr const char* kClassName = "WBVideoObject";
  static std::shared_ptr<WBVideoObject> object();

  std::string className() const override { return kClassName; }
  std::optional<std::string> validate() const override;
  void storeToDictionary(platform::Dictionary& dictionary) const override;
  void loadFromDictionary(const platform::Dictionary& dictionary) override;

  const std::optional<std::string>& videoUrl() const { return videoUrl_; }
  void setVideoUrl(std::optional<std::string> url) { videoUrl_ = std::move(url); }
  const std::optional<std::string>& videoLowBandUrl() const { return videoLowBandUrl_; }
  void setVideoLowBandUrl(std::optional<std::string> url) { videoLowBandUrl_ = std::move(url); }
  const std::optional<std::string>& videoStreamUrl() const { return videoStreamUrl_; }
  void setVideoStreamUrl(std::optional<std::string> url) { videoStreamUrl_ = std::move(url); }
  const std::optional<std::string>& videoLowBandStreamUrl() const { return videoLowBandStreamUrl_; }
  void setVideoLowBandStreamUrl(std::optional<std::string> url) {
    videoLowBandStreamUrl_ = std::move(url);
  }

 private:
  // Stays empty until set or loaded; validate() rejects an object whose videoUrl fails
  // RequireText.
  std::optional<std::string> videoUrl_;
  // These three may stay empty; LimitText only bounds their length.
  std::optional<std::string> videoLowBandUrl_;
  std::optional<std::string> videoStreamUrl_;
  std::optional<std::string> videoLowBandStreamUrl_;
};

}  // namespace orvik::weibo

#endif  // ORVIK_BRIDGES_WEIBO_WB_VIDEO_OBJECT_H_
