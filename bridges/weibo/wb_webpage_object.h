// A web page card: tapping it in Weibo opens webpageUrl.
#ifndef ORVIK_BRIDGES_WEIBO_WB_WEBPAGE_OBJECT_H_
#define ORVIK_BRIDGES_WEIBO_WB_WEBPAGE_OBJECT_H_

#include "bridges/weibo/wb_base_media_object.h"

namespace orvik::weibo {

// Media object whose only own field is webpageUrl; the rest of its dictionary and validation comes
// from WBBaseMediaObject.
class WBWebpageObject : public WBBaseMediaObject {
 public:
  // Returned by className() and readable without an instance.
  static constexpr const char* kClassName = "WBWebpageObject";
  static std::shared_ptr<WBWebpageObject> object();

  std::string className() const override { return kClassName; }
  std::optional<std::string> validate() const override;
  void storeToDictionary(platform::Dictionary& dictionary) const override;
  void loadFromDictionary(const platform::Dictionary& dictionary) override;

  const std::optional<std::string>& webpageUrl() const { return webpageUrl_; }
  void setWebpageUrl(std::optional<std::string> url) { webpageUrl_ = std::move(url); }

 private:
  // Empty until set or loaded; validate() checks it through RequireText.
  std::optional<std::string> webpageUrl_;
};

}  // namespace orvik::weibo

#endif  // ORVIK_BRIDGES_WEIBO_WB_WEBPAGE_OBJECT_H_
