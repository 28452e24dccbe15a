// The flattened form of a media message as it travels in the record: the
// media object reduced to its type code, URLs, extension info and data.
#ifndef ORVIK_BRIDGES_WECHAT_WX_MEDIA_INTERNAL_MESSAGE_H_
#define ORVIK_BRIDGES_WECHAT_WX_MEDIA_INTERNAL_MESSAGE_H_

#include <cstdint>
#include <memory>

#include "bridges/wechat/wx_types.h"

namespace orvik::wechat {

// The flat form of a media message: the same title, description, thumbnail, tag, ext and action
// fields as WXMediaMessage, but in place of a media object it holds objectType and flat media
// fields (four URLs, extInfo, fileExt and fileData). Each setter takes its value and moves it in,
// and passing nullopt makes a field absent again.
class WXMediaInternalMessage {
 public:
  // Returns a message with every field absent and objectType at zero.
  static std::shared_ptr<WXMediaInternalMessage> message() { return std::make_shared<WXMediaInternalMessage>(); }

  const Text& title() const { return title_; }
  void setTitle(Text title) { title_ = std::move(title); }
  const Text& description() const { return description_; }
  void setDescription(Text description) { description_ = std::move(description); }
  const Bytes& thumbData() const { return thumbData_; }
  void setThumbData(Bytes thumbData) { thumbData_ = std::move(thumbData); }
  const Text& mediaTagName() const { return mediaTagName_; }
  void setMediaTagName(Text mediaTagName) { mediaTagName_ = std::move(mediaTagName); }
  uint64_t objectType() const { return objectType_; }
  void setObjectType(uint64_t objectType) { objectType_ = objectType; }
  const Text& extInfo() const { return extInfo_; }
  void setExtInfo(Text extInfo) { extInfo_ = std::move(extInfo); }
  const Text& fileExt() const { return fileExt_; }
  void setFileExt(Text fileExt) { fileExt_ = std::move(fileExt); }
  const Bytes& fileData() const { return fileData_; }
  void setFileData(Bytes fileData) { fileData_ = std::move(fileData); }
  const Text& mediaUrl() const { return mediaUrl_; }
  void setMediaUrl(Text mediaUrl) { mediaUrl_ = std::move(mediaUrl); }
  const Text& mediaLowBandUrl() const { return mediaLowBandUrl_; }
  void setMediaLowBandUrl(Text mediaLowBandUrl) { mediaLowBandUrl_ = std::move(mediaLowBandUrl); }
  const Text& mediaDataUrl() const { return mediaDataUrl_; }
  void setMediaDataUrl(Text mediaDataUrl) { mediaDataUrl_ = std::move(mediaDataUrl); }
  const Text& mediaLowBandDataUrl() const { return mediaLowBandDataUrl_; }
  void setMediaLowBandDataUrl(Text mediaLowBandDataUrl) { mediaLowBandDataUrl_ = std::move(mediaLowBandDataUrl); }
  const Text& messageExt() const { return messageExt_; }
  void setMessageExt(Text messageExt) { messageExt_ = std::move(messageExt); }
  const Text& messageAction() const { return messageAction_; }
  void setMessageAction(Text messageAction) { messageAction_ = std::move(messageAction); }

 private:
  Text title_;
  Text description_;
  Bytes thumbData_;
  Text mediaTagName_;
  // Unlike the other fields this is not optional, so it reads zero until it is set.
  uint64_t objectType_ = 0;
  Text extInfo_;
  Text fileExt_;
  Bytes fileData_;
  // Four address fields with the same normal, low-band, data and low-band-data pattern as
  // WXMusicObject's addresses.
  Text mediaUrl_;
  Text mediaLowBandUrl_;
  Text mediaDataUrl_;
  Text mediaLowBandDataUrl_;
  Text messageExt_;
  Text messageAction_;
};

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_WX_MEDIA_INTERNAL_MESSAGE_H_
