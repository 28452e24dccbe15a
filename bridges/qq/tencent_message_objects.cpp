/*
 * Archiving and validity checks for the Tencent message objects. Each subclass encodes and decodes
 * the base fields first through TencentBaseMessageObj, then its own fields under fixed keys. Each
 * isVaild starts from the base check and adds size limits: TextWithin for text, DataWithin for
 * bytes, and an absent field always passes. The factory functions return shared objects with one
 * field set. The image-and-video object owns one image and one video object and is valid only when
 * both exist and pass their own checks.
 */
#include "bridges/qq/tencent_message_objects.h"

#include "bridges/qq/qq_api_archive_support.h"
#include "platform/foundation/text.h"
#include "platform/ui/image_codec.h"

namespace orvik::qq {

using platform::Data;
using platform::KeyedDecoder;
using platform::KeyedEncoder;
using platform::Value;

namespace {

bool TextWithin(const std::optional<std::string>& text, size_t limit) {
  // The length counts UTF-16 code units, not bytes: "漢" counts 1 although it is 3 UTF-8 bytes, and
  // an emoji counts 2.
  return !text || platform::UTF16Length(*text) <= limit;
}
// The limit is in bytes and inclusive.
bool DataWithin(const std::optional<Data>& data, size_t limit) { return !data || data->size() <= limit; }

bool IsImage(const std::optional<Data>& data) {
  // Empty data is rejected before the decoder runs; otherwise the bytes must decode as an image.
  return data && !data->empty() && platform::DecodeImage(*data).ok();
}

}  // namespace

std::vector<std::string> TencentBaseMessageObj::archiveClassChain() const {
  // The chain runs from the most derived class to "NSObject"; ChainFor puts a subclass name in
  // front of the base name.
  return {kClassName, "NSObject"};
}

std::vector<std::string> TencentBaseMessageObj::ChainFor(const char* className) {
  return {className, TencentBaseMessageObj::kClassName, "NSObject"};
}

void TencentBaseMessageObj::encodeWithCoder(KeyedEncoder& coder) const {
  coder.encodeInt64("nVersion", nVersion_);
  archive::PutText(coder, "sName", sName_);
  // Without a dictionary the "dictExpandInfo" key is not written.
  if (dictExpandInfo_) coder.encodeObject("dictExpandInfo", Value(*dictExpandInfo_));
}

bool TencentBaseMessageObj::initWithCoder(const KeyedDecoder& coder) {
  nVersion_ = coder.decodeInt64("nVersion");
  sName_ = archive::Text(coder, "sName");
  Value info = coder.decodeObject("dictExpandInfo");
  // Any value under the key that is not a dictionary, or no value at all, becomes nullopt.
  dictExpandInfo_ = info.isDictionary() ? std::optional(info.asDictionary()) : std::nullopt;
  return true;
}

// The base check covers only the name's length.
bool TencentBaseMessageObj::isVaild() const { return TextWithin(sName_, kTencentMessageMaxFieldSize); }

void TencentTextMessageObjV1::encodeWithCoder(KeyedEncoder& coder) const {
  // Base fields are written first, and initWithCoder reads them first as well.
  TencentBaseMessageObj::encodeWithCoder(coder);
  archive::PutText(coder, "sText", sText_);
}

bool TencentTextMessageObjV1::initWithCoder(const KeyedDecoder& coder) {
  TencentBaseMessageObj::initWithCoder(coder);
  sText_ = archive::Text(coder, "sText");
  return true;
}

bool TencentTextMessageObjV1::isVaild() const {
  return TencentBaseMessageObj::isVaild() && TextWithin(sText_, kTencentMessageMaxFieldSize);
}

std::shared_ptr<TencentImageMessageObjV1> TencentImageMessageObjV1::initWithImageData(
    std::optional<Data> data) {
  auto m = std::make_shared<TencentImageMessageObjV1>();
  m->setDataImage(std::move(data));
  return m;
}

std::shared_ptr<TencentImageMessageObjV1> TencentImageMessageObjV1::initWithImageUrl(
    std::optional<std::string> url) {
  auto m = std::make_shared<TencentImageMessageObjV1>();
  m->setSUrl(std::move(url));
  return m;
}

std::shared_ptr<TencentImageMessageObjV1> TencentImageMessageObjV1::initWithType(int32_t type) {
  auto m = std::make_shared<TencentImageMessageObjV1>();
  m->setNType(type);
  return m;
}

void TencentImageMessageObjV1::encodeWithCoder(KeyedEncoder& coder) const {
  TencentBaseMessageObj::encodeWithCoder(coder);
  archive::PutData(coder, "dataImage", dataImage_);
  archive::PutText(coder, "sUrl", sUrl_);
  archive::PutData(coder, "dataThumbImage", dataThumbImage_);
  archive::PutText(coder, "description", sDescription_);
  coder.encodeInt64("nType", nType_);
  coder.encodeDouble("imageWidth", width_);
  coder.encodeDouble("imageHeight", height_);
}

bool TencentImageMessageObjV1::initWithCoder(const KeyedDecoder& coder) {
  TencentBaseMessageObj::initWithCoder(coder);
  dataImage_ = archive::Bytes(coder, "dataImage");
  sUrl_ = archive::Text(coder, "sUrl");
  dataThumbImage_ = archive::Bytes(coder, "dataThumbImage");
  sDescription_ = archive::Text(coder, "description");
  // The archive holds a 64-bit value, and it is narrowed to the 32-bit field here.
  nType_ = static_cast<int32_t>(coder.decodeInt64("nType"));
  width_ = coder.decodeDouble("imageWidth");
  height_ = coder.decodeDouble("imageHeight");
  return true;
}

bool TencentImageMessageObjV1::isVaild() const {
  if (!TencentBaseMessageObj::isVaild()) return false;
  // The full image has its own limit, kTencentMessageMaxImageSize; the thumbnail below uses the
  // field limit.
  if (!DataWithin(dataImage_, kTencentMessageMaxImageSize)) return false;
  if (!TextWithin(sUrl_, kTencentMessageMaxFieldSize) ||
      !DataWithin(dataThumbImage_, kTencentMessageMaxFieldSize) ||
      !TextWithin(sDescription_, kTencentMessageMaxFieldSize))
    return false;
  // Type 1 needs a non-empty URL and type 2 needs image data that decodes; other types have no
  // content requirement.
  if (nType_ == 1 && (!sUrl_ || sUrl_->empty())) return false;
  if (nType_ == 2 && !IsImage(dataImage_)) return false;
  return true;
}

std::shared_ptr<TencentAudioMessageObjV1> TencentAudioMessageObjV1::initWithAudioUrl(
    std::optional<std::string> url) {
  auto m = std::make_shared<TencentAudioMessageObjV1>();
  m->setSUrl(std::move(url));
  return m;
}

void TencentAudioMessageObjV1::encodeWithCoder(KeyedEncoder& coder) const {
  TencentBaseMessageObj::encodeWithCoder(coder);
  archive::PutText(coder, "sUrl", sUrl_);
  archive::PutText(coder, "sImagePreviewUrl", sImagePreviewUrl_);
  archive::PutData(coder, "dataImagePreview", dataImagePreview_);
  archive::PutText(coder, "description", sDescription_);
}

bool TencentAudioMessageObjV1::initWithCoder(const KeyedDecoder& coder) {
  TencentBaseMessageObj::initWithCoder(coder);
  sUrl_ = archive::Text(coder, "sUrl");
  sImagePreviewUrl_ = archive::Text(coder, "sImagePreviewUrl");
  dataImagePreview_ = archive::Bytes(coder, "dataImagePreview");
  sDescription_ = archive::Text(coder, "description");
  return true;
}

// Only sizes are checked here; unlike image type 1, nothing requires a URL.
bool TencentAudioMessageObjV1::isVaild() const {
  return TencentBaseMessageObj::isVaild() && TextWithin(sUrl_, kTencentMessageMaxFieldSize) &&
         TextWithin(sImagePreviewUrl_, kTencentMessageMaxFieldSize) &&
         DataWithin(dataImagePreview_, kTencentMessageMaxFieldSize) &&
         TextWithin(sDescription_, kTencentMessageMaxFieldSize);
}

std::shared_ptr<TencentVideoMessageV1> TencentVideoMessageV1::initWithVideoUrl_type(
    std::optional<std::string> url, int64_t type) {
  auto m = std::make_shared<TencentVideoMessageV1>();
  m->setSUrl(std::move(url));
  m->setNType(type);
  return m;
}

std::shared_ptr<TencentVideoMessageV1> TencentVideoMessageV1::initWithType(int64_t type) {
  auto m = std::make_shared<TencentVideoMessageV1>();
  m->setNType(type);
  return m;
}

void TencentVideoMessageV1::encodeWithCoder(KeyedEncoder& coder) const {
  TencentBaseMessageObj::encodeWithCoder(coder);
  archive::PutText(coder, "sUrl", sUrl_);
  coder.encodeInt64("nType", nType_);
  archive::PutText(coder, "sImagePreviewUrl", sImagePreviewUrl_);
  archive::PutData(coder, "dataImagePreview", dataImagePreview_);
  archive::PutText(coder, "description", sDescription_);
}

bool TencentVideoMessageV1::initWithCoder(const KeyedDecoder& coder) {
  TencentBaseMessageObj::initWithCoder(coder);
  sUrl_ = archive::Text(coder, "sUrl");
  // nType stays 64-bit here, unlike the image object's 32-bit field.
  nType_ = coder.decodeInt64("nType");
  sImagePreviewUrl_ = archive::Text(coder, "sImagePreviewUrl");
  dataImagePreview_ = archive::Bytes(coder, "dataImagePreview");
  sDescription_ = archive::Text(coder, "description");
  return true;
}

bool TencentVideoMessageV1::isVaild() const {
  return TencentBaseMessageObj::isVaild() && TextWithin(sUrl_, kTencentMessageMaxFieldSize) &&
         TextWithin(sImagePreviewUrl_, kTencentMessageMaxFieldSize) &&
         DataWithin(dataImagePreview_, kTencentMessageMaxFieldSize) &&
         TextWithin(sDescription_, kTencentMessageMaxFieldSize);
}

std::shared_ptr<TencentImageAndVideoMessageObjV1> TencentImageAndVideoMessageObjV1::initWithMessage_videoUrl(
    std::optional<Data> imageData, std::optional<std::string> videoUrl) {
  auto m = std::make_shared<TencentImageAndVideoMessageObjV1>();
  // Both parts are always created, so the non-null checks in isVaild pass for objects built here.
  m->setObjImageMessage(std::make_shared<TencentImageMessageObjV1>());
  m->setObjVideoMessage(TencentVideoMessageV1::initWithType(0));
  // The image data wins. If it decodes, the video URL is dropped; otherwise the video gets the URL
  // and the image stays empty. For example, empty imageData with a URL keeps the URL.
  if (IsImage(imageData)) {
    m->objImageMessage()->setDataImage(std::move(imageData));
  } else {
    m->objVideoMessage()->setSUrl(std::move(videoUrl));
  }
  return m;
}

void TencentImageAndVideoMessageObjV1::encodeWithCoder(KeyedEncoder& coder) const {
  TencentBaseMessageObj::encodeWithCoder(coder);
  // A missing part is not written.
  if (image_) coder.encodeObject("imageMessage", Value(image_));
  if (video_) coder.encodeObject("videoMessage", Value(video_));
}

bool TencentImageAndVideoMessageObjV1::initWithCoder(const KeyedDecoder& coder) {
  TencentBaseMessageObj::initWithCoder(coder);
  image_ = coder.decodeObject("imageMessage").asObjectOf<TencentImageMessageObjV1>();
  video_ = coder.decodeObject("videoMessage").asObjectOf<TencentVideoMessageV1>();
  return true;
}

bool TencentImageAndVideoMessageObjV1::isVaild() const {
  // Both parts must exist and pass their own checks, on top of the base name check.
  return TencentBaseMessageObj::isVaild() && image_ && image_->isVaild() && video_ &&
         video_->isVaild();
}

}  // namespace orvik::qq
