/*
 * Converts WeChat requests and responses to and from the flat record dictionary, and back. A
 * packer picks its branch by the dynamic type of the request or response. writeHeader then starts
 * a fresh dictionary, and the field writers add only the values that are present. Reading starts
 * from initWithPropertList, which copies the entry and its scalar fields. DataToReq, DataToResp
 * and the message readers then switch on the command code. Object data travels in fileData_ or
 * under the "fileData" key, depending on the system version at packing time.
 */
#include "bridges/wechat/app_communicate_data.h"

#include <string>

#include "bridges/wechat/get_message_from_wx_req.h"
#include "bridges/wechat/get_message_from_wx_resp.h"
#include "bridges/wechat/launch_from_wx_req.h"
#include "bridges/wechat/number_text.h"
#include "bridges/wechat/send_auth_req.h"
#include "bridges/wechat/send_auth_resp.h"
#include "bridges/wechat/send_message_to_wx_req.h"
#include "bridges/wechat/send_message_to_wx_resp.h"
#include "bridges/wechat/show_message_from_wx_req.h"
#include "bridges/wechat/show_message_from_wx_resp.h"
#include "bridges/wechat/wechat_api_util.h"
#include "bridges/wechat/wx_app_extend_object.h"
#include "bridges/wechat/wx_emoticon_object.h"
#include "bridges/wechat/wx_field_limits.h"
#include "bridges/wechat/wx_file_object.h"
#include "bridges/wechat/wx_image_object.h"
#include "bridges/wechat/wx_music_object.h"
#include "bridges/wechat/wx_video_object.h"
#include "bridges/wechat/wx_webpage_object.h"
#include "platform/foundation/text.h"
#include "platform/ui/image.h"

namespace orvik::wechat {
namespace {

// Null when the object is null or is not a T, which lets each if-chain below pick its branch by
// dynamic type.
template <typename T, typename U>
std::shared_ptr<T> As(const std::shared_ptr<U>& object) {
  return std::dynamic_pointer_cast<T>(object);
}

// Absent text passes any limit. Present text is measured with platform::UTF16Length, not by its
// byte count.
bool Within(const Text& text, size_t limit) {
  return !text || platform::UTF16Length(*text) <= limit;
}

// Absent bytes pass. Present bytes, empty ones included, are compared by size alone.
bool Within(const Bytes& bytes, size_t limit) { return !bytes || bytes->size() <= limit; }

// WeChat shows the thumbnail as it is, so bytes the platform cannot decode
// as an image are refused here rather than by WeChat.
bool DecodesAsImage(const platform::Data& bytes) {
  // Callers reach this only for present thumb data that already passed its size limit, so
  // oversized bytes are never decoded.
  return platform::Image::imageWithData(bytes) != nullptr;
}

// A media object reduced to the record's flat fields.
struct FlatObject {
  // Set to one of 2 to 8 by Flatten. The 0 default is never written, because unknown classes give
  // no FlatObject.
  uint64_t objectType = 0;
  // Fields the object's class lacks stay absent, and writeText skips absent values, so those keys
  // are left out of the record.
  Text url, lowBandUrl, dataUrl, lowBandDataUrl;
  Text extInfo, fileExt;
  Bytes data;
};

// The first matching class wins. For example, a WXVideoObject gives type 4 with url and lowBandUrl
// from its two video URLs and no data. Any other class gives nullopt, and packMediaObject then
// fails.
std::optional<FlatObject> Flatten(const std::shared_ptr<WXMediaObject>& object) {
  FlatObject flat;
  if (auto image = As<WXImageObject>(object)) {
    flat.objectType = 2;
    flat.url = image->imageUrl();
    flat.data = image->imageData();
  } else if (auto music = As<WXMusicObject>(object)) {
    flat.objectType = 3;
    flat.url = music->musicUrl();
    flat.lowBandUrl = music->musicLowBandUrl();
    flat.dataUrl = music->musicDataUrl();
    flat.lowBandDataUrl = music->musicLowBandDataUrl();
  } else if (auto video = As<WXVideoObject>(object)) {
    flat.objectType = 4;
    flat.url = video->videoUrl();
    flat.lowBandUrl = video->videoLowBandUrl();
  } else if (auto page = As<WXWebpageObject>(object)) {
    flat.objectType = 5;
    flat.url = page->webpageUrl();
  } else if (auto file = As<WXFileObject>(object)) {
    flat.objectType = 6;
    flat.fileExt = file->fileExtension();
    flat.data = file->fileData();
  } else if (auto extend = As<WXAppExtendObject>(object)) {
    flat.objectType = 7;
    flat.url = extend->url();
    flat.extInfo = extend->extInfo();
    flat.data = extend->fileData();
  } else if (auto emoticon = As<WXEmoticonObject>(object)) {
    flat.objectType = 8;
    flat.data = emoticon->emoticonData();
  } else {
    return std::nullopt;
  }
  return flat;
}

}  // namespace

AppCommunicateData::AppCommunicateData() = default;

// A read record with no "result" key reports 0 rather than the sending default of 1.
AppCommunicateData::AppCommunicateData(ReadTag) : result_(0) {}

std::shared_ptr<AppCommunicateData> AppCommunicateData::initWithPropertList(
    const platform::Dictionary& entry) {
  // Uses new because the ReadTag constructor is private and std::make_shared cannot reach it.
  auto record = std::shared_ptr<AppCommunicateData>(new AppCommunicateData(ReadTag{}));
  const platform::Value* command = entry.find("command");
  // Without "command", the record keeps command 0 and no dictionary. DataToReq, DataToResp and
  // every message reader then return null or absent.
  if (!command) return record;
  record->command_ = static_cast<uint64_t>(IntegerValue(*command));
  // The whole entry is kept so that textForKey and bytesForKey can read any key later.
  record->dictionary_ = entry;
  record->conversationAccount_ = record->textForKey("account");
  const platform::Value& returnFromApp = entry.get("returnFromApp");
  // Only the text "1", as writeHeader writes it, reads as true. A number 1 reads as false.
  record->returnFromApp_ = returnFromApp.isString() && returnFromApp.asString() == "1";
  record->openID_ = record->textForKey("openID");
  record->sdkVer_ = record->textForKey("sdkver");
  record->lang_ = record->textForKey("language");
  record->country_ = record->textForKey("country");
  // A missing result leaves 0 from the ReadTag constructor, and a missing scene leaves 0.
  if (const platform::Value* result = entry.find("result")) record->result_ = Int32Value(*result);
  if (const platform::Value* scene = entry.find("scene")) record->scene_ = Int32Value(*scene);
  return record;
}

// ---- Packing ----------------------------------------------------------------

void AppCommunicateData::writeHeader(uint64_t command) {
  // emplace replaces any earlier dictionary, so each packer starts fresh and keys from a previous
  // packing are dropped.
  command_ = command;
  dictionary_.emplace();
  // Numbers go in as decimal text; for example, command 1010 is stored as "1010".
  dictionary_->set("command", std::to_string(command));
  // Uses the fields as set before packing. With the defaults this writes "0" and "1".
  dictionary_->set("returnFromApp", returnFromApp_ ? "1" : "0");
  dictionary_->set("result", std::to_string(result_));
  if (conversationAccount_) dictionary_->set("account", *conversationAccount_);
  dictionary_->set("sdkver", kRecordSDKVersion);
}

void AppCommunicateData::writeText(const char* key, const Text& value) {
  // Needs dictionary_ to exist, which every caller ensures by running after writeHeader. Present
  // empty text is still written.
  if (value) dictionary_->set(key, *value);
}

void AppCommunicateData::writeBytes(const char* key, const Bytes& value) {
  if (value) dictionary_->set(key, *value);
}

void AppCommunicateData::writeRequesterKeys(const Text& openID, const Text& lang,
                                            const Text& country) {
  writeText("openID", openID);
  writeText("language", lang);
  writeText("country", country);
}

bool AppCommunicateData::packText(const Text& text) {
  // Text must be present, non-empty and within kText. On failure nothing is written beyond the
  // header.
  if (!text || text->empty() || platform::UTF16Length(*text) > limits::kText) return false;
  writeText("title", text);
  return true;
}

bool AppCommunicateData::packMediaMessage(const std::shared_ptr<WXMediaMessage>& message) {
  if (!message) return false;
  // Every limit is checked before any message key is written, so a refused message leaves only the
  // header.
  if (!Within(message->title(), limits::kTitle)) return false;
  if (!Within(message->description(), limits::kDescription)) return false;
  if (!Within(message->thumbData(), limits::kThumbData)) return false;
  if (message->thumbData() && !DecodesAsImage(*message->thumbData())) return false;
  if (!Within(message->mediaTagName(), limits::kMediaTagName)) return false;
  if (!Within(message->messageExt(), limits::kMessageExt)) return false;
  if (!Within(message->messageAction(), limits::kMessageAction)) return false;
  writeText("title", message->title());
  writeText("description", message->description());
  writeBytes("thumbData", message->thumbData());
  writeText("mediaTagName", message->mediaTagName());
  writeText("messageExt", message->messageExt());
  writeText("messageAction", message->messageAction());
  // The message keys are already written when this runs, so a refused object leaves them behind
  // with a false result.
  return packMediaObject(message->mediaObject());
}

bool AppCommunicateData::packMediaObject(const std::shared_ptr<WXMediaObject>& object) {
  if (!object) return false;
  std::optional<FlatObject> flat = Flatten(object);
  if (!flat) return false;
  // At least one of url, data or extInfo must be present. For example, a music object needs
  // musicUrl, and its other three URLs do not count. A file object needs data, and fileExt alone
  // is refused.
  if (!flat->url && !flat->data && !flat->extInfo) return false;
  if (!Within(flat->url, limits::kUrl) || !Within(flat->lowBandUrl, limits::kUrl) ||
      !Within(flat->dataUrl, limits::kUrl) || !Within(flat->lowBandDataUrl, limits::kUrl) ||
      !Within(flat->extInfo, limits::kExtInfo) || !Within(flat->fileExt, limits::kFileExtension) ||
      !Within(flat->data, limits::kObjectData)) {
    return false;
  }
  // Written as decimal text; mediaMessage and mediaInternalMessage read it back through their type
  // switch.
  dictionary_->set("objectType", std::to_string(flat->objectType));
  writeText("mediaUrl", flat->url);
  writeText("mediaLowBandUrl", flat->lowBandUrl);
  writeText("mediaDataUrl", flat->dataUrl);
  writeText("mediaLowBandDataUrl", flat->lowBandDataUrl);
  writeText("extInfo", flat->extInfo);
  writeText("fileExt", flat->fileExt);
  packObjectData(flat->data);
  return true;
}

void AppCommunicateData::packObjectData(const Bytes& data) {
  // Before version 7 the data rides on its own pasteboard, from 7 inside the
  // record.
  if (WeChatApiUtil::isiOS7plus()) {
    writeBytes("fileData", data);
  } else {
    // An absent value overwrites any earlier fileData_ too.
    fileData_ = data;
  }
}

void AppCommunicateData::packInternalMessage(
    const std::shared_ptr<WXMediaInternalMessage>& message) {
  // A null message adds nothing, so the record keeps only its header and whatever the caller
  // writes after.
  if (!message) return;
  // Writes a media-message header only when none exists. Both callers in this file have already
  // written one.
  if (!dictionary_) writeHeader(command::kMediaMessage);
  // No limits are checked here, unlike packMediaMessage. Fields are copied as given, and
  // objectType is written even when it is 0.
  writeText("title", message->title());
  writeText("description", message->description());
  writeBytes("thumbData", message->thumbData());
  dictionary_->set("objectType", std::to_string(message->objectType()));
  writeText("mediaTagName", message->mediaTagName());
  writeText("messageExt", message->messageExt());
  writeText("messageAction", message->messageAction());
  writeText("mediaUrl", message->mediaUrl());
  writeText("mediaLowBandUrl", message->mediaLowBandUrl());
  writeText("mediaDataUrl", message->mediaDataUrl());
  writeText("mediaLowBandDataUrl", message->mediaLowBandDataUrl());
  writeText("extInfo", message->extInfo());
  writeText("fileExt", message->fileExt());
  packObjectData(message->fileData());
}

bool AppCommunicateData::ReqToData(const std::shared_ptr<BaseReq>& req) {
  // With no internal message, show and launch requests pack only their header and requester keys.
  return ReqToData_withMediaInternalMessage(req, nullptr);
}

bool AppCommunicateData::ReqToData_withMediaInternalMessage(
    const std::shared_ptr<BaseReq>& req, const std::shared_ptr<WXMediaInternalMessage>& message) {
  // Each branch writes its header before any check, so a refused request still leaves a
  // header-only or partial dictionary.
  if (auto auth = As<SendAuthReq>(req)) {
    writeHeader(command::kAuthRequest);
    // Scope is required; state is optional but limited.
    if (!auth->scope() || !Within(auth->scope(), limits::kScope)) return false;
    if (!Within(auth->state(), limits::kState)) return false;
    writeText("scope", auth->scope());
    writeText("state", auth->state());
    return true;
  }
  if (auto send = As<SendMessageToWXReq>(req)) {
    // Scene and openID are written whatever the packing result. The returned value reports only
    // the text or media packing.
    bool packed;
    if (send->bText()) {
      writeHeader(command::kTextMessage);
      packed = packText(send->text());
    } else {
      writeHeader(command::kMediaMessage);
      packed = packMediaMessage(send->message());
    }
    dictionary_->set("scene", std::to_string(send->scene()));
    writeText("openID", send->openID());
    return packed;
  }
  // Always succeeds; the record carries only the header and the requester keys.
  if (auto get = As<GetMessageFromWXReq>(req)) {
    writeHeader(command::kGetMessageRequest);
    writeRequesterKeys(get->openID(), get->lang(), get->country());
    return true;
  }
  if (auto show = As<ShowMessageFromWXReq>(req)) {
    // Packed under 1010, so WeChat reads it back like a media message with the internal message's
    // flat fields.
    writeHeader(command::kMediaMessage);
    packInternalMessage(message);
    writeRequesterKeys(show->openID(), show->lang(), show->country());
    return true;
  }
  if (auto launch = As<LaunchFromWXReq>(req)) {
    writeHeader(command::kLaunchRequest);
    packInternalMessage(message);
    writeRequesterKeys(launch->openID(), launch->lang(), launch->country());
    return true;
  }
  // An unknown request class returns false before any header, so the dictionary is left as it was.
  return false;
}

bool AppCommunicateData::RespToData(const std::shared_ptr<BaseResp>& resp) {
  if (auto auth = As<SendAuthResp>(resp)) {
    writeHeader(command::kAuthResponse);
    if (!Within(auth->state(), limits::kState)) return false;
    writeText("state", auth->state());
    return true;
  }
  if (auto get = As<GetMessageFromWXResp>(resp)) {
    // bText chooses between 1020 and 1010, as for SendMessageToWXReq, but no scene or openID is
    // written.
    if (get->bText()) {
      writeHeader(command::kTextMessage);
      return packText(get->text());
    }
    writeHeader(command::kMediaMessage);
    return packMediaMessage(get->message());
  }
  // Carries only the header.
  if (As<ShowMessageFromWXResp>(resp)) {
    writeHeader(command::kShowMessageResponse);
    return true;
  }
  if (auto send = As<SendMessageToWXResp>(resp)) {
    // Packed as 2020 with language and country. DataToResp reads language and country only for
    // 2010, so a 2020 record read back gives the error code alone.
    writeHeader(command::kSendMessageResponse);
    writeText("language", send->lang());
    writeText("country", send->country());
    return true;
  }
  return false;
}

// ---- Reading ----------------------------------------------------------------

Text AppCommunicateData::textForKey(const char* key) const {
  if (!dictionary_) return std::nullopt;
  return dictionary_->get(key).toString();
}

Bytes AppCommunicateData::bytesForKey(const char* key) const {
  if (!dictionary_) return std::nullopt;
  // Only a data value counts. A text value stored under a bytes key reads as absent.
  if (const platform::Data* data = dictionary_->get(key).dataIf()) return *data;
  return std::nullopt;
}

std::shared_ptr<BaseReq> AppCommunicateData::DataToReq() const {
  // Only 2040, 2000 and 1010 produce requests; every other command gives null.
  switch (command_) {
    case command::kLaunchRequest: {
      auto req = std::make_shared<LaunchFromWXReq>();
      req->setOpenID(openID_);
      req->setLang(lang_);
      req->setCountry(country_);
      // For a launch record this message holds only messageExt and messageAction, with no media
      // object.
      req->setMessage(mediaMessage());
      return req;
    }
    case command::kGetMessageRequest: {
      auto req = std::make_shared<GetMessageFromWXReq>();
      req->setOpenID(openID_);
      req->setLang(lang_);
      req->setCountry(country_);
      return req;
    }
    case command::kMediaMessage: {
      // WeChat only ever shows app-extension content through this app.
      std::shared_ptr<WXMediaMessage> message = mediaMessage();
      // For example, a 1010 record with objectType 5 rebuilds a webpage object and is refused
      // here.
      if (!message || !As<WXAppExtendObject>(message->mediaObject())) return nullptr;
      auto req = std::make_shared<ShowMessageFromWXReq>();
      req->setOpenID(openID_);
      req->setMessage(std::move(message));
      req->setLang(lang_);
      req->setCountry(country_);
      return req;
    }
    default:
      return nullptr;
  }
}

std::shared_ptr<BaseResp> AppCommunicateData::DataToResp() const {
  switch (command_) {
    // The error code comes from result_, which is 0 for a read record that has no "result" key.
    case command::kSendMessageResponseWithLanguage: {
      auto resp = std::make_shared<SendMessageToWXResp>();
      resp->setErrCode(result_);
      resp->setLang(lang_);
      resp->setCountry(country_);
      return resp;
    }
    case command::kSendMessageResponse: {
      auto resp = std::make_shared<SendMessageToWXResp>();
      resp->setErrCode(result_);
      return resp;
    }
    case command::kAuthResponse: {
      auto resp = std::make_shared<SendAuthResp>();
      resp->setErrCode(result_);
      return resp;
    }
    default:
      return nullptr;
  }
}

// Rebuilds without checking any limit; mediaInternalMessage is the checked reader.
std::shared_ptr<WXMediaMessage> AppCommunicateData::mediaMessage() const {
  if (!dictionary_) return nullptr;
  if (command_ == command::kLaunchRequest) {
    auto message = WXMediaMessage::message();
    message->setMessageExt(textForKey("messageExt"));
    message->setMessageAction(textForKey("messageAction"));
    return message;
  }
  // Any command other than 2040 or 1010 gives null, and so does a 1010 record without
  // "objectType".
  if (command_ != command::kMediaMessage) return nullptr;
  const platform::Value* objectType = dictionary_->find("objectType");
  if (!objectType) return nullptr;

  std::shared_ptr<WXMediaObject> object;
  // The inverse of Flatten's codes. For example, "3" rebuilds a music object from its four URL
  // keys.
  switch (IntegerValue(*objectType)) {
    case 2: {
      auto image = WXImageObject::object();
      image->setImageUrl(textForKey("mediaUrl"));
      // Bytes come from fileData_, never from the dictionary's "fileData" key. They are present
      // only when fileData_ was set through setFileData.
      image->setImageData(fileData_);
      object = image;
      break;
    }
    case 3: {
      auto music = WXMusicObject::object();
      music->setMusicUrl(textForKey("mediaUrl"));
      music->setMusicLowBandUrl(textForKey("mediaLowBandUrl"));
      music->setMusicDataUrl(textForKey("mediaDataUrl"));
      music->setMusicLowBandDataUrl(textForKey("mediaLowBandDataUrl"));
      object = music;
      break;
    }
    case 4: {
      auto video = WXVideoObject::object();
      video->setVideoUrl(textForKey("mediaUrl"));
      video->setVideoLowBandUrl(textForKey("mediaLowBandUrl"));
      object = video;
      break;
    }
    case 5: {
      auto page = WXWebpageObject::object();
      page->setWebpageUrl(textForKey("mediaUrl"));
      object = page;
      break;
    }
    case 6: {
      auto file = WXFileObject::object();
      file->setFileExtension(textForKey("fileExt"));
      file->setFileData(fileData_);
      object = file;
      break;
    }
    case 7: {
      auto extend = WXAppExtendObject::object();
      extend->setUrl(textForKey("mediaUrl"));
      extend->setExtInfo(textForKey("extInfo"));
      extend->setFileData(fileData_);
      object = extend;
      break;
    }
    case 8: {
      auto emoticon = WXEmoticonObject::object();
      emoticon->setEmoticonData(fileData_);
      object = emoticon;
      break;
    }
    // A code outside 2 to 8, such as 1 or 9, gives null for the whole message.
    default:
      return nullptr;
  }
  auto message = WXMediaMessage::message();
  message->setTitle(textForKey("title"));
  message->setDescription(textForKey("description"));
  message->setThumbData(bytesForKey("thumbData"));
  message->setMediaTagName(textForKey("mediaTagName"));
  message->setMessageExt(textForKey("messageExt"));
  message->setMessageAction(textForKey("messageAction"));
  message->setMediaObject(std::move(object));
  return message;
}

// Over-limit text is returned as absent, not cut down. Present empty text passes, because Within
// checks only length.
Text AppCommunicateData::textMessage() const {
  if (command_ != command::kTextMessage) return std::nullopt;
  Text text = textForKey("title");
  if (!Within(text, limits::kText)) return std::nullopt;
  return text;
}

// Scope must be present and within kScope. State may be absent but must be within kState when
// present.
std::shared_ptr<WXAuthInternal> AppCommunicateData::authRequest() const {
  if (command_ != command::kAuthRequest) return nullptr;
  Text scope = textForKey("scope");
  Text state = textForKey("state");
  if (!scope || !Within(scope, limits::kScope) || !Within(state, limits::kState)) return nullptr;
  auto auth = std::make_shared<WXAuthInternal>();
  auth->setScope(std::move(scope));
  auth->setState(std::move(state));
  return auth;
}

std::shared_ptr<WXMediaInternalMessage> AppCommunicateData::mediaInternalMessage() const {
  // All fields are read first and checked together after, so one field over its limit nulls the
  // whole message.
  if (command_ != command::kMediaMessage || !dictionary_) return nullptr;
  const platform::Value* objectType = dictionary_->find("objectType");
  if (!objectType) return nullptr;
  auto message = WXMediaInternalMessage::message();
  message->setTitle(textForKey("title"));
  message->setDescription(textForKey("description"));
  message->setThumbData(bytesForKey("thumbData"));
  message->setMediaTagName(textForKey("mediaTagName"));
  message->setObjectType(static_cast<uint64_t>(IntegerValue(*objectType)));
  message->setExtInfo(textForKey("extInfo"));
  message->setFileExt(textForKey("fileExt"));
  message->setFileData(fileData_);
  message->setMediaUrl(textForKey("mediaUrl"));
  message->setMediaLowBandUrl(textForKey("mediaLowBandUrl"));
  message->setMediaDataUrl(textForKey("mediaDataUrl"));
  message->setMediaLowBandDataUrl(textForKey("mediaLowBandDataUrl"));
  message->setMessageExt(textForKey("messageExt"));
  message->setMessageAction(textForKey("messageAction"));

  // The same presence rule as packMediaObject: at least one of mediaUrl, fileData or extInfo must
  // be present.
  if (!message->mediaUrl() && !message->fileData() && !message->extInfo()) return nullptr;
  // Unlike packMediaMessage, the thumb data is checked for size only and is not decoded as an
  // image.
  bool within =
      Within(message->title(), limits::kTitle) &&
      Within(message->description(), limits::kDescription) &&
      Within(message->thumbData(), limits::kThumbData) &&
      Within(message->mediaTagName(), limits::kMediaTagName) &&
      Within(message->messageExt(), limits::kMessageExt) &&
      Within(message->messageAction(), limits::kMessageAction) &&
      Within(message->mediaUrl(), limits::kUrl) &&
      Within(message->mediaLowBandUrl(), limits::kUrl) &&
      Within(message->mediaDataUrl(), limits::kUrl) &&
      Within(message->mediaLowBandDataUrl(), limits::kUrl) &&
      Within(message->extInfo(), limits::kExtInfo) &&
      Within(message->fileExt(), limits::kFileExtension) &&
      Within(message->fileData(), limits::kObjectData);
  return within ? message : nullptr;
}

}  // namespace orvik::wechat
