// The content of Tencent app messages (a Tencent app asking the app for
// content and getting it back): text, image, audio, video, and an image or
// a video. Each kind carries its version number and its own size rules, and
// is archived with the base class's fields first.
#ifndef ORVIK_BRIDGES_QQ_TENCENT_MESSAGE_OBJECTS_H_
#define ORVIK_BRIDGES_QQ_TENCENT_MESSAGE_OBJECTS_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/keyed_archive.h"

namespace orvik::qq {

// 1048576 is 1024 × 1024 bytes, and kTencentMessageMaxImageSize on the next line is ten times
// that, 10485760.
inline constexpr size_t kTencentMessageMaxFieldSize = 1048576;
inline constexpr size_t kTencentMessageMaxImageSize = 10485760;

// Root of the message kinds used by the keyed archive. Each subclass shadows kClassName and
// overrides archiveClassName and archiveClassChain with its own name, so the name written for an
// object is always that of its most-derived kind. Each subclass constructor also sets a distinct
// nVersion, so the version alone tells the five kinds apart.
class TencentBaseMessageObj : public platform::Archivable {
 public:
  static constexpr const char* kClassName = "TencentBaseMessageObj";

  // archiveClassName is virtual and returns the static kClassName of the class that declares the
  // override. A subclass that did not override it would therefore be archived under this base
  // name.
  std::string archiveClassName() const override { return kClassName; }
  std::vector<std::string> archiveClassChain() const override;
  void encodeWithCoder(platform::KeyedEncoder& coder) const override;
  bool initWithCoder(const platform::KeyedDecoder& coder) override;

  // Within the size rules of its kind.
  virtual bool isVaild() const;

  int64_t nVersion() const { return nVersion_; }
  void setNVersion(int64_t version) { nVersion_ = version; }
  const std::optional<std::string>& sName() const { return sName_; }
  void setSName(std::optional<std::string> name) { sName_ = std::move(name); }
  const std::optional<platform::Dictionary>& dictExpandInfo() const { return dictExpandInfo_; }
  void setDictExpandInfo(std::optional<platform::Dictionary> info) { dictExpandInfo_ = std::move(info); }

 protected:
  // The class chain of a kind: its name, the base's, "NSObject".
  static std::vector<std::string> ChainFor(const char* className);

 private:
  // Defaults to 0. The subclass constructors overwrite it: text 0, image 1, audio 2, video 3,
  // image-and-video 4. A bare base object therefore reads the same as a text message.
  int64_t nVersion_ = 0;
  // Absent and an empty string are distinct states here, and the same holds for every
  // std::optional field below.
  std::optional<std::string> sName_;
  std::optional<platform::Dictionary> dictExpandInfo_;
};

// Text message kind, with version 0. Its only payload is sText_.
class TencentTextMessageObjV1 : public TencentBaseMessageObj {
 public:
  static constexpr const char* kClassName = "TencentTextMessageObjV1";
  // Sets version 0 explicitly, even though it matches the base default, so each kind's constructor
  // states its own version.
  TencentTextMessageObjV1() { setNVersion(0); }
  // Delegates to the default constructor so the version is set before the text is stored. It is
  // explicit, so an optional string never turns into a message by implicit conversion.
  explicit TencentTextMessageObjV1(std::optional<std::string> text) : TencentTextMessageObjV1() {
    sText_ = std::move(text);
  }

  std::string archiveClassName() const override { return kClassName; }
  std::vector<std::string> archiveClassChain() const override { return ChainFor(kClassName); }
  void encodeWithCoder(platform::KeyedEncoder& coder) const override;
  bool initWithCoder(const platform::KeyedDecoder& coder) override;
  bool isVaild() const override;

  const std::optional<std::string>& sText() const { return sText_; }
  void setSText(std::optional<std::string> text) { sText_ = std::move(text); }

 private:
  std::optional<std::string> sText_;
};

// Image message kind, with version 1. Its content may be raw bytes (dataImage_), an address
// (sUrl_), or both. nType_ records which one is meant, and a thumbnail, description and pixel size
// travel along with it.
class TencentImageMessageObjV1 : public TencentBaseMessageObj {
 public:
  static constexpr const char* kClassName = "TencentImageMessageObjV1";
  // nType: 0 unspecified, 1 by address, 2 by bytes.
  TencentImageMessageObjV1() { setNVersion(1); }
  static std::shared_ptr<TencentImageMessageObjV1> initWithImageData(std::optional<platform::Data> data);
  static std::shared_ptr<TencentImageMessageObjV1> initWithImageUrl(std::optional<std::string> url);
  static std::shared_ptr<TencentImageMessageObjV1> initWithType(int32_t type);

  std::string archiveClassName() const override { return kClassName; }
  std::vector<std::string> archiveClassChain() const override { return ChainFor(kClassName); }
  void encodeWithCoder(platform::KeyedEncoder& coder) const override;
  bool initWithCoder(const platform::KeyedDecoder& coder) override;
  bool isVaild() const override;

  const std::optional<platform::Data>& dataImage() const { return dataImage_; }
  void setDataImage(std::optional<platform::Data> data) { dataImage_ = std::move(data); }
  const std::optional<std::string>& sUrl() const { return sUrl_; }
  void setSUrl(std::optional<std::string> url) { sUrl_ = std::move(url); }
  const std::optional<platform::Data>& dataThumbImage() const { return dataThumbImage_; }
  void setDataThumbImage(std::optional<platform::Data> data) { dataThumbImage_ = std::move(data); }
  const std::optional<std::string>& sDescription() const { return sDescription_; }
  void setSDescription(std::optional<std::string> text) { sDescription_ = std::move(text); }
  // Here the type is int32_t, while the video kind's nType is int64_t. Values moved between the
  // two go through that width change.
  int32_t nType() const { return nType_; }
  void setNType(int32_t type) { nType_ = type; }
  double imageWidth() const { return width_; }
  double imageHeight() const { return height_; }
  // Width and height can only be set together, but they are read through separate getters. Both
  // start at 0 until this is called.
  void setSzImage(double width, double height) {
    width_ = width;
    height_ = height;
  }

 private:
  std::optional<platform::Data> dataImage_;
  std::optional<std::string> sUrl_;
  std::optional<platform::Data> dataThumbImage_;
  std::optional<std::string> sDescription_;
  // 0 is the default, the value the existing comment on the constructor lists first.
  int32_t nType_ = 0;
  double width_ = 0;
  double height_ = 0;
};

// Audio and video share their fields; video also has a type.
class TencentAudioMessageObjV1 : public TencentBaseMessageObj {
 public:
  // The archived name of the audio kind. The class chain comes from ChainFor with this name.
  static constexpr const char* kClassName = "TencentAudioMessageObjV1";
  // The audio kind is version 2. Its four fields mirror the video kind's, minus nType.
  TencentAudioMessageObjV1() { setNVersion(2); }
  static std::shared_ptr<TencentAudioMessageObjV1> initWithAudioUrl(std::optional<std::string> url);

  std::string archiveClassName() const override { return kClassName; }
  std::vector<std::string> archiveClassChain() const override { return ChainFor(kClassName); }
  void encodeWithCoder(platform::KeyedEncoder& coder) const override;
  bool initWithCoder(const platform::KeyedDecoder& coder) override;
  bool isVaild() const override;

  const std::optional<std::string>& sUrl() const { return sUrl_; }
  void setSUrl(std::optional<std::string> url) { sUrl_ = std::move(url); }
  const std::optional<std::string>& sImagePreviewUrl() const { return sImagePreviewUrl_; }
  void setSImagePreviewUrl(std::optional<std::string> url) { sImagePreviewUrl_ = std::move(url); }
  const std::optional<platform::Data>& dataImagePreview() const { return dataImagePreview_; }
  void setDataImagePreview(std::optional<platform::Data> data) { dataImagePreview_ = std::move(data); }
  const std::optional<std::string>& sDescription() const { return sDescription_; }
  void setSDescription(std::optional<std::string> text) { sDescription_ = std::move(text); }

 private:
  std::optional<std::string> sUrl_;
  std::optional<std::string> sImagePreviewUrl_;
  std::optional<platform::Data> dataImagePreview_;
  std::optional<std::string> sDescription_;
};

// Video message kind, with version 3. Its kClassName string is used as written, both for the
// archive name and in the chain built by ChainFor.
class TencentVideoMessageV1 : public TencentBaseMessageObj {
 public:
  static constexpr const char* kClassName = "TencentVideoMessageV1";
  // Sets version 3 for every construction path, including initWithVideoUrl_type and initWithType.
  TencentVideoMessageV1() { setNVersion(3); }
  static std::shared_ptr<TencentVideoMessageV1> initWithVideoUrl_type(std::optional<std::string> url,
                                                                      int64_t type);
  static std::shared_ptr<TencentVideoMessageV1> initWithType(int64_t type);

  std::string archiveClassName() const override { return kClassName; }
  std::vector<std::string> archiveClassChain() const override { return ChainFor(kClassName); }
  void encodeWithCoder(platform::KeyedEncoder& coder) const override;
  bool initWithCoder(const platform::KeyedDecoder& coder) override;
  bool isVaild() const override;

  const std::optional<std::string>& sUrl() const { return sUrl_; }
  void setSUrl(std::optional<std::string> url) { sUrl_ = std::move(url); }
  int64_t nType() const { return nType_; }
  void setNType(int64_t type) { nType_ = type; }
  const std::optional<std::string>& sImagePreviewUrl() const { return sImagePreviewUrl_; }
  void setSImagePreviewUrl(std::optional<std::string> url) { sImagePreviewUrl_ = std::move(url); }
  const std::optional<platform::Data>& dataImagePreview() const { return dataImagePreview_; }
  void setDataImagePreview(std::optional<platform::Data> data) { dataImagePreview_ = std::move(data); }
  const std::optional<std::string>& sDescription() const { return sDescription_; }
  void setSDescription(std::optional<std::string> text) { sDescription_ = std::move(text); }

 private:
  std::optional<std::string> sUrl_;
  // A 64-bit type that starts at 0. It is independent of the image kind's 32-bit nType.
  int64_t nType_ = 0;
  std::optional<std::string> sImagePreviewUrl_;
  std::optional<platform::Data> dataImagePreview_;
  std::optional<std::string> sDescription_;
};

// Either a picture or a video, whichever the given content turned out to be.
class TencentImageAndVideoMessageObjV1 : public TencentBaseMessageObj {
 public:
  static constexpr const char* kClassName = "TencentImageAndVideoMessageObjV1";
  // The composite kind is version 4. A newly built object holds neither part, so image_ and video_
  // are both null.
  TencentImageAndVideoMessageObjV1() { setNVersion(4); }
  // Bytes that decode as an image go into the image part, else the address
  // goes into the video part.
  static std::shared_ptr<TencentImageAndVideoMessageObjV1> initWithMessage_videoUrl(
      std::optional<platform::Data> imageData, std::optional<std::string> videoUrl);

  std::string archiveClassName() const override { return kClassName; }
  std::vector<std::string> archiveClassChain() const override { return ChainFor(kClassName); }
  void encodeWithCoder(platform::KeyedEncoder& coder) const override;
  bool initWithCoder(const platform::KeyedDecoder& coder) override;
  bool isVaild() const override;

  // Returns the shared pointer itself. A caller that edits the pointed-to image edits the one this
  // composite holds.
  const std::shared_ptr<TencentImageMessageObjV1>& objImageMessage() const { return image_; }
  void setObjImageMessage(std::shared_ptr<TencentImageMessageObjV1> m) { image_ = std::move(m); }
  const std::shared_ptr<TencentVideoMessageV1>& objVideoMessage() const { return video_; }
  // The setter takes shared ownership. The composite and the caller then hold the same video
  // object, not separate copies.
  void setObjVideoMessage(std::shared_ptr<TencentVideoMessageV1> m) { video_ = std::move(m); }

 private:
  // Either part may be null. Nothing in this class requires exactly one of the two to be set.
  std::shared_ptr<TencentImageMessageObjV1> image_;
  std::shared_ptr<TencentVideoMessageV1> video_;
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_TENCENT_MESSAGE_OBJECTS_H_
