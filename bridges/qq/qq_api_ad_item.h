// One advertisement QQ may show for the app, kept in a shared pasteboard
// slot as a keyed archive.
#ifndef ORVIK_BRIDGES_QQ_QQ_API_AD_ITEM_H_
#define ORVIK_BRIDGES_QQ_QQ_API_AD_ITEM_H_

#include <optional>
#include <string>

#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/url.h"

namespace orvik::qq {

class QQApiAdItem : public platform::Archivable {
 public:
  static constexpr const char* kClassName = "QQApiAdItem";

  std::string archiveClassName() const override { return kClassName; }
  // "version" 1, "title", "desc", "imgdata", "target".
  void encodeWithCoder(platform::KeyedEncoder& coder) const override;
  // Fields are read only from a record of version 1; another version gives
  // an empty item, not a failure.
  bool initWithCoder(const platform::KeyedDecoder& coder) override;

  const std::optional<std::string>& title() const { return title_; }
  void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
  const std::optional<std::string>& description() const { return description_; }
  void setDescription(std::optional<std::string> text) { description_ = std::move(text); }
  const std::optional<platform::Data>& imageData() const { return imageData_; }
  void setImageData(std::optional<platform::Data> data) { imageData_ = std::move(data); }
  const std::optional<platform::URL>& target() const { return target_; }
  void setTarget(std::optional<platform::URL> target) { target_ = std::move(target); }

 private:
  std::optional<std::string> title_;
  std::optional<std::string> description_;
  std::optional<platform::Data> imageData_;
  std::optional<platform::URL> target_;
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_QQ_API_AD_ITEM_H_
