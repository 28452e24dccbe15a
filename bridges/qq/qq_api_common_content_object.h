// A laid-out card of texts and pictures. It travels as a dictionary (see
// toDictionary), archived into the large-data record beside the share URL.
#ifndef ORVIK_BRIDGES_QQ_QQ_API_COMMON_CONTENT_OBJECT_H_
#define ORVIK_BRIDGES_QQ_QQ_API_COMMON_CONTENT_OBJECT_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridges/qq/qq_api_object.h"

namespace orvik::qq {

class QQApiCommonContentObject : public QQApiObject {
 public:
  static constexpr const char* kClassName = "QQApiCommonContentObject";
  std::string className() const override { return kClassName; }

  static std::shared_ptr<QQApiCommonContentObject> objectWithLayoutType_textArray_pictureArray_previewImageData(
      uint32_t layoutType, std::optional<std::vector<std::string>> textArray,
      std::optional<std::vector<platform::Data>> pictureArray,
      std::optional<platform::Data> previewImageData);
  // Reads "textArray", "pictureArray", "layoutType" and "previewimageData".
  // Null when neither array is there, or when a value has the wrong type
  // (such a dictionary did not come from toDictionary).
  static std::shared_ptr<QQApiCommonContentObject> objectWithDictionary(
      const platform::Dictionary& dictionary);
  // The same four keys; absent values are left out.
  platform::Dictionary toDictionary() const;

  uint32_t layoutType() const { return layoutType_; }
  void setLayoutType(uint32_t type) { layoutType_ = type; }
  const std::optional<platform::Data>& previewImageData() const { return previewImageData_; }
  void setPreviewImageData(std::optional<platform::Data> data) {
    previewImageData_ = std::move(data);
  }
  const std::optional<std::vector<std::string>>& textArray() const { return textArray_; }
  void setTextArray(std::optional<std::vector<std::string>> texts) { textArray_ = std::move(texts); }
  const std::optional<std::vector<platform::Data>>& pictureDataArray() const {
    return pictureDataArray_;
  }
  void setPictureDataArray(std::optional<std::vector<platform::Data>> pictures) {
    pictureDataArray_ = std::move(pictures);
  }

 private:
  uint32_t layoutType_ = 0;
  std::optional<platform::Data> previewImageData_;
  std::optional<std::vector<std::string>> textArray_;
  std::optional<std::vector<platform::Data>> pictureDataArray_;
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_QQ_API_COMMON_CONTENT_OBJECT_H_
