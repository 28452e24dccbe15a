/*
 * Converts QQApiMessage objects into URLs that open QQ, and converts the URLs QQ opens the app
 * with back into messages. urlWithMessage checks the title and description, then hands the content
 * object to one builder per kind. Share builders validate sizes, write bulky bytes to the
 * large-data pasteboard slot through setPasteBoardPrevImageData_filedata, and return an mqqapi
 * share URL whose query starts from ShareQuery; pay and WPA objects get their own queries and
 * schemes. messageWithUrl reads requests and answers from QQ, and getObjectByUrl rebuilds shared
 * content from base64 query items plus the named slot, while most refusals leave a line in
 * context.log.
 */
#include "bridges/qq/qq_api_message_and_url_converter.h"

#include "bridges/qq/qq_api_archive_support.h"
#include "bridges/qq/qq_api_large_data_slot.h"
#include "bridges/qq/qq_api_url_encoder.h"
#include "bridges/qq/qq_open_api_utility.h"
#include "platform/device/bundle.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/text.h"

namespace orvik::qq {

using platform::Data;
using platform::Dictionary;
using platform::URL;
using platform::Value;

namespace {

// Scheme, host and path of every share URL; pay and WPA objects use their own.
constexpr const char* kShareScheme = "mqqapi";
constexpr const char* kShareHost = "share";
constexpr const char* kSharePath = "/to_fri";

// Absent and empty count alike as empty. Units counts UTF-16 units, so "a😀" is 3, and Bytes counts
// an absent buffer as 0.
bool Empty(const std::optional<std::string>& text) { return !text || text->empty(); }
bool Empty(const std::optional<Data>& data) { return !data || data->empty(); }
size_t Units(const std::optional<std::string>& text) {
  return text ? platform::UTF16Length(*text) : 0;
}
size_t Bytes(const std::optional<Data>& data) { return data ? data->size() : 0; }

// Gives the file_type of a URL share from its target type, so QQApiURLTargetTypeNews gives "news";
// values not listed give "unknown".
std::string FileTypeForTarget(QQApiURLTargetType type) {
  switch (type) {
    case QQApiURLTargetTypeNotSpecified: return "url";
    case QQApiURLTargetTypeAudio: return "audio";
    case QQApiURLTargetTypeVideo: return "video";
    case QQApiURLTargetTypeNews: return "news";
    default: return "unknown";
  }
}

// The items every share URL carries, whatever its content.
Dictionary ShareQuery(const QQApiObject& object, const std::string& fileType, QQApiMessageType type,
                      const QQApiContext& context) {
  Dictionary q;
  q.set("src_type", "app");
  q.set("version", "1");
  q.set("file_type", fileType);
  q.set("callback_type", "scheme");
  if (context.scheme) q.set("callback_name", *context.scheme);
  // Text travels inside the URL itself, while every other kind tells QQ to take its content from
  // the pasteboard slot.
  if (fileType != "text") q.set("objectlocation", "pasteboard");
  QQApiMessageAndUrlConverter::setTitle_description_appName_toQueryItem(
      object.title(), object.description(), context.appName, q);
  // Only the three message types below add shareType or messagetype; other types add neither.
  if (type == QQApiMessageTypeSendMessageToQQRequest) q.set("shareType", "0");
  if (type == QQApiMessageTypeSendMessageToQZoneRequest) q.set("shareType", "1");
  if (type == QQApiMessageTypeGetMessageFromQQResponse) q.set("messagetype", "responsefromapp");
  if (!Empty(context.openId)) q.set("openId", *context.openId);
  // The flag matches where StoreRecord writes, since the slot also picks the general pasteboard
  // from generalPasteboardSupported.
  if (context.generalPasteboardSupported) q.set("generalpastboard", "1");
  // The cflag comes from the context's currently sending object, which need not be `object`.
  if (context.currentSendingObject)
    q.set("cflag", std::to_string(context.currentSendingObject->cflag()));
  return q;
}

std::optional<URL> ShareURL(const Dictionary& query) {
  return QQApiURLEncoder::urlWithScheme_host_path_queryItem(kShareScheme, kShareHost, kSharePath,
                                                            query);
}

// Logs and gives nothing: the shape of every refusal.
std::nullopt_t Refuse(const QQApiContext& context, const char* message) {
  // context.log must be set. std::nullopt_t converts to any std::optional, so every URL builder
  // can return Refuse(...) directly.
  QQAPI_LOG(*context.log, message);
  return std::nullopt;
}

// Stores the large-data record; a share whose content did not reach the
// pasteboard would open QQ on nothing, so it is refused instead.
bool StoreRecord(const std::optional<Data>& preview, const std::optional<Data>& file,
                 const QQApiContext& context) {
  // The store's error description is added to the log line below.
  auto stored = QQApiMessageAndUrlConverter::setPasteBoardPrevImageData_filedata(preview, file, context);
  if (stored.ok()) return true;
  QQAPI_LOG(*context.log, "unable to store large data: " + stored.error().localizedDescription());
  return false;
}

// An absent value stays absent, and a present one is decoded from base64 into UTF-8 text.
std::optional<std::string> Base64Text(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return QQOpenApiUtility::UTF8StringWithBase64String(*value);
}

// Text that does not parse as a URL gives no URL.
std::optional<URL> Base64URL(const std::optional<std::string>& value) {
  auto text = Base64Text(value);
  return text ? URL::Parse(*text) : std::nullopt;
}

// No record, no such key, or a value that is not data all give nothing.
std::optional<Data> RecordData(const std::optional<Dictionary>& record, const char* key) {
  if (!record) return std::nullopt;
  if (const Data* d = record->get(key).dataIf()) return *d;
  return std::nullopt;
}

}  // namespace

// Gives the full absolute string, so the URL length check measures the whole address.
std::optional<std::string> QQApiMessageAndUrlConverter::smartURLString(const std::optional<URL>& url) {
  if (!url) return std::nullopt;
  return url->absoluteString();
}

void QQApiMessageAndUrlConverter::setTitle_description_appName_toQueryItem(
    const std::optional<std::string>& title, const std::optional<std::string>& description,
    const std::optional<std::string>& appName, Dictionary& queryItem) {
  // thirdAppDisplayName is written after title and description, each base64-encoded through
  // setString_forKey_toQueryItem.
  setTitle_description_toQueryItem(title, description, queryItem);
  setString_forKey_toQueryItem(appName, "thirdAppDisplayName", queryItem);
}

void QQApiMessageAndUrlConverter::setTitle_description_toQueryItem(
    const std::optional<std::string>& title, const std::optional<std::string>& description,
    Dictionary& queryItem) {
  setString_forKey_toQueryItem(title, "title", queryItem);
  setString_forKey_toQueryItem(description, "description", queryItem);
}

void QQApiMessageAndUrlConverter::setString_forKey_toQueryItem(const std::optional<std::string>& string,
                                                               const std::string& key,
                                                               Dictionary& queryItem) {
  // An absent string or an empty key writes nothing, but a present empty string is still encoded
  // and written.
  if (!string || key.empty()) return;
  queryItem.set(key, *QQOpenApiUtility::base64EncodedStringWithUTF8String(string));
}

void QQApiMessageAndUrlConverter::setURL_forKey_toQueryItem(const std::optional<URL>& url,
                                                            const std::string& key,
                                                            Dictionary& queryItem) {
  // An absent URL writes nothing; a present one is written as its base64-encoded absolute string.
  if (!url) return;
  setString_forKey_toQueryItem(url->absoluteString(), key, queryItem);
}

void QQApiMessageAndUrlConverter::setPreviewImageData_toQueryItem(const std::optional<Data>& data,
                                                                  Dictionary& queryItem) {
  if (!data) return;
  // The preview goes inline in the query here, under a key that differs in case from the slot
  // record's "previewimagedata".
  queryItem.set("previewimageData", QQOpenApiUtility::base64EncodedStringWithData(*data));
}

platform::Status QQApiMessageAndUrlConverter::setPasteBoardPrevImageData_filedata(
    const std::optional<Data>& previewImageData, const std::optional<Data>& fileData,
    const QQApiContext& context) {
  // The record holds only the parts given, and storing it replaces whatever the slot held, so a
  // URL share without a preview writes an empty dictionary.
  Dictionary record;
  if (previewImageData) record.set("previewimagedata", *previewImageData);
  if (fileData) record.set("file_data", *fileData);
  return QQApiLargeDataSlot::store(record, context.generalPasteboardSupported);
}

std::optional<URL> QQApiMessageAndUrlConverter::urlWithMessage(const std::shared_ptr<QQApiMessage>& message,
                                                               const QQApiContext& context) {
  const QQApiObject* o = message ? message->object().get() : nullptr;
  if (o == nullptr) return Refuse(context, "param error: object is nil");
  // Title and description limits apply here to every kind, before each kind's own checks.
  if (Units(o->title()) > kQQApiMaxTitleLength) return Refuse(context, "param error: title is too long");
  if (Units(o->description()) > kQQApiMaxDescriptionLength)
    return Refuse(context, "param error: description is too long");
  const QQApiMessageType type = message->type();
  // Every kind but URL objects is tested with IsExactly. URL objects are matched with
  // dynamic_cast, so their subclasses also reach urlWithURLObject_type. The image kind has its own
  // test ahead of the URL branch.
  if (IsExactly<QQApiTextObject>(o))
    return urlWithTextObject_type(static_cast<const QQApiTextObject&>(*o), type, context);
  if (IsExactly<QQApiExtendObject>(o))
    return urlWithExtendObject_type(static_cast<const QQApiExtendObject&>(*o), type, context);
  if (IsExactly<QQApiImageObject>(o))
    return urlWithImageObject_type(static_cast<const QQApiImageObject&>(*o), type, context);
  if (auto* url = dynamic_cast<const QQApiURLObject*>(o)) return urlWithURLObject_type(*url, type, context);
  if (IsExactly<QQApiCommonContentObject>(o))
    return urlWithCommonContentObject_type(static_cast<const QQApiCommonContentObject&>(*o), type,
                                           context);
  if (IsExactly<QQApiPayObject>(o))
    return urlWithPayObject_type(static_cast<const QQApiPayObject&>(*o), type, context);
  if (IsExactly<QQApiWPAObject>(o))
    return urlWithWPAObject_type(static_cast<const QQApiWPAObject&>(*o), type, context);
  // Any other content type gives nothing, with no log line.
  return std::nullopt;
}

std::optional<URL> QQApiMessageAndUrlConverter::urlWithTextObject_type(const QQApiTextObject& object,
                                                                       QQApiMessageType type,
                                                                       const QQApiContext& context) {
  if (Empty(object.text())) return Refuse(context, "param error: text is nil");
  if (Units(object.text()) > kQQApiMaxTextLength) return Refuse(context, "param error: text is too long");
  // The text is base64-encoded into the URL under file_data, and nothing goes to the pasteboard.
  Dictionary q = ShareQuery(object, "text", type, context);
  setString_forKey_toQueryItem(object.text(), "file_data", q);
  return ShareURL(q);
}

std::optional<URL> QQApiMessageAndUrlConverter::urlWithExtendObject_type(const QQApiExtendObject& object,
                                                                         QQApiMessageType type,
                                                                         const QQApiContext& context) {
  if (Empty(object.data())) return Refuse(context, "param error: data is nil");
  // All sizes are checked before StoreRecord, so a refused object never touches the pasteboard.
  if (Bytes(object.data()) > kQQApiMaxDataSize) return Refuse(context, "param error: data is too big");
  if (Bytes(object.previewImageData()) > kQQApiMaxPreviewImageDataSize)
    return Refuse(context, "param error: preview image data is too big");
  if (!StoreRecord(object.previewImageData(), object.data(), context)) return std::nullopt;
  // The URL only points at the slot; the data and the preview are in the stored record.
  return ShareURL(ShareQuery(object, "file", type, context));
}

std::optional<URL> QQApiMessageAndUrlConverter::urlWithImageObject_type(const QQApiImageObject& object,
                                                                        QQApiMessageType type,
                                                                        const QQApiContext& context) {
  if (Empty(object.data())) return Refuse(context, "param error: image data is nil");
  if (Bytes(object.data()) > kQQApiMaxDataSize)
    return Refuse(context, "param error: image data is too big");
  if (Bytes(object.previewImageData()) > kQQApiMaxPreviewImageDataSize)
    return Refuse(context, "param error: preview image data is too big");
  if (!StoreRecord(object.previewImageData(), object.data(), context)) return std::nullopt;
  // Same steps as the extend path, with file_type "img".
  return ShareURL(ShareQuery(object, "img", type, context));
}

std::optional<URL> QQApiMessageAndUrlConverter::urlWithURLObject_type(const QQApiURLObject& object,
                                                                      QQApiMessageType type,
                                                                      const QQApiContext& context) {
  // For URL shares the preview is optional, while title and url are required and the url's length
  // is capped.
  if (Bytes(object.previewImageData()) > kQQApiMaxPreviewImageDataSize)
    return Refuse(context, "param error: preview image data is too big");
  if (Empty(object.title())) return Refuse(context, "param error: title is nil");
  const std::optional<std::string> address = smartURLString(object.url());
  if (Empty(address)) return Refuse(context, "param error: url is nil");
  if (Units(address) > kQQApiMaxURLLength) return Refuse(context, "param error: url is too long");
  // Only the preview is stored, and the store runs even without one, replacing the slot's earlier
  // record.
  if (!StoreRecord(object.previewImageData(), std::nullopt, context)) return std::nullopt;
  // file_type follows targetContentType, not the object's class, and flash URLs are added only for
  // audio and video objects.
  Dictionary q = ShareQuery(object, FileTypeForTarget(object.targetContentType()), type, context);
  setURL_forKey_toQueryItem(object.url(), "url", q);
  setURL_forKey_toQueryItem(object.previewImageURL(), "previewimageUrl", q);
  if (auto* audio = dynamic_cast<const QQApiAudioObject*>(&object))
    setURL_forKey_toQueryItem(audio->flashURL(), "flashurl", q);
  if (auto* video = dynamic_cast<const QQApiVideoObject*>(&object))
    setURL_forKey_toQueryItem(video->flashURL(), "flashurl", q);
  return ShareURL(q);
}

std::optional<URL> QQApiMessageAndUrlConverter::urlWithCommonContentObject_type(
    const QQApiCommonContentObject& object, QQApiMessageType type, const QQApiContext& context) {
  const auto& texts = object.textArray();
  const auto& pictures = object.pictureDataArray();
  const bool noTexts = !texts || texts->empty();
  const bool noPictures = !pictures || pictures->empty();
  // Needs preview bytes and at least one text or picture; an empty list counts like a missing one.
  if (Empty(object.previewImageData()) || (noTexts && noPictures))
    return Refuse(context, "param error: image data is nil");
  if (Bytes(object.previewImageData()) > kQQApiMaxPreviewImageDataSize)
    return Refuse(context, "param error: preview image data is too big");
  // These limits are refused without a log line.
  if (Units(object.title()) > kQQApiMaxTitleLength) return std::nullopt;
  // Each list may hold at most kQQApiMaxCommonContentEntries entries; each text is measured in
  // UTF-16 units and each picture in bytes.
  if (texts && texts->size() > kQQApiMaxCommonContentEntries) return std::nullopt;
  if (pictures && pictures->size() > kQQApiMaxCommonContentEntries) return std::nullopt;
  if (texts)
    for (const auto& t : *texts)
      if (platform::UTF16Length(t) > kQQApiMaxTextLength) return std::nullopt;
  if (pictures)
    for (const auto& p : *pictures)
      if (p.size() > kQQApiMaxDataSize) return std::nullopt;
  // The card is archived as its dictionary, and an object that cannot be archived is refused with
  // a log line.
  auto archived = platform::ArchivedDataWithRootObject(Value(object.toDictionary()));
  if (!archived.ok()) return Refuse(context, "param error: illegal object param");
  // The record holds only the archived card dictionary under file_data, which is what
  // getObjectByUrl's common branch unarchives.
  if (!StoreRecord(std::nullopt, *archived, context)) return std::nullopt;
  return ShareURL(ShareQuery(object, "common", type, context));
}

std::optional<URL> QQApiMessageAndUrlConverter::urlWithPayObject_type(const QQApiPayObject& object,
                                                                      QQApiMessageType type,
                                                                      const QQApiContext& context) {
  if (Empty(object.OrderNo())) return Refuse(context, "param error: PayID is nil");
  if (Empty(object.AppInfo())) return Refuse(context, "param error: PayAppInfo is nil");
  // The pay query has no file_type and no pasteboard location; order_no and app_info go in raw,
  // not base64, and shareType is never set.
  Dictionary q;
  q.set("src_type", "app");
  q.set("version", "1");
  q.set("callback_type", "scheme");
  q.set("order_no", *object.OrderNo());
  q.set("app_info", *object.AppInfo());
  if (context.scheme) q.set("callback_name", *context.scheme);
  setTitle_description_appName_toQueryItem(object.title(), object.description(), context.appName, q);
  if (type == QQApiMessageTypeGetMessageFromQQResponse) q.set("messagetype", "responsefromapp");
  // Pay requests go to the wallet scheme, host and path instead of the share URL.
  return QQApiURLEncoder::urlWithScheme_host_path_queryItem("mqqapiwallet", "wallet", "/pay", q);
}

std::optional<URL> QQApiMessageAndUrlConverter::urlWithWPAObject_type(const QQApiWPAObject& object,
                                                                      QQApiMessageType /*type*/,
                                                                      const QQApiContext& context) {
  // The message type is ignored, and callback items are set only when there is a scheme.
  if (Empty(object.uin())) return Refuse(context, "param error: uin is nil");
  Dictionary q;
  q.set("chat_type", "wpa");
  q.set("src_type", "app");
  q.set("version", "1");
  q.set("uin", *object.uin());
  if (context.scheme) {
    q.set("callback_type", "scheme");
    q.set("callback_name", *context.scheme);
  }
  // The main bundle's display name replaces this fixed default when it is present and non-empty;
  // context.appName is not used for WPA.
  std::string displayName = "返回";
  if (auto bundle = platform::Bundle::mainBundle()) {
    if (auto name = bundle->objectForInfoDictionaryKey(platform::kCFBundleDisplayNameKey).toString();
        name && !name->empty())
      displayName = *name;
  }
  setString_forKey_toQueryItem(displayName, "thirdAppDisplayName", q);
  setTitle_description_toQueryItem(object.title(), object.description(), q);
  // WPA opens a chat under its own scheme, host and path.
  return QQApiURLEncoder::urlWithScheme_host_path_queryItem("mqqwpa", "im", "/chat", q);
}

std::shared_ptr<QQApiMessage> QQApiMessageAndUrlConverter::messageWithUrl(const std::optional<URL>& url,
                                                                          const QQApiContext& context) {
  if (!url) return nullptr;
  // The web-share hook gets the first look, and only a null answer lets the URL be decoded here.
  if (context.webShareReturn) {
    if (auto answer = context.webShareReturn(url->absoluteString())) return answer;
  }
  auto decoder = QQApiURLDecoder::decoderWithUrl(url);
  // No decoder, no host, an empty host or no query items gives null, so even a pick request needs
  // at least one query item.
  if (!decoder || !decoder->host() || decoder->host()->empty() || decoder->queryItem().empty())
    return nullptr;
  const std::string& host = *decoder->host();
  if (host == "request_from_qq") {
    // /pick asks the app for content, so its message has no object. /view carries content to show,
    // which getObjectByUrl rebuilds. Any other path gives null.
    if (decoder->path() == "/pick")
      return QQApiMessage::messageWithObject_andType(nullptr, QQApiMessageTypeGetMessageFromQQRequest);
    if (decoder->path() == "/view")
      return QQApiMessage::messageWithObject_andType(getObjectByUrl(*decoder),
                                                     QQApiMessageTypeShowMessageFromQQRequest);
    return nullptr;
  }
  if (host == "response_from_qq") {
    auto result = std::make_shared<QQApiResultObject>();
    // error is kept as sent, while the description and extend info arrive base64-encoded.
    result->setError(decoder->item("error"));
    result->setErrorDescription(Base64Text(decoder->item("error_description")));
    result->setExtendInfo(Base64Text(decoder->item("error_extend_info")));
    return QQApiMessage::messageWithObject_andType(result, QQApiMessageTypeSendMessageToQQResponse);
  }
  return nullptr;
}

std::shared_ptr<QQApiObject> QQApiMessageAndUrlConverter::getObjectByUrl(const QQApiURLDecoder& decoder) {
  auto fileType = decoder.item("file_type");
  if (!fileType) return nullptr;
  // Title, description and url are decoded once for every kind, but the url is used only by the
  // URL kinds.
  const auto title = Base64Text(decoder.item("title"));
  const auto description = Base64Text(decoder.item("description"));
  const auto url = Base64URL(decoder.item("url"));
  const std::string& ft = *fileType;
  std::shared_ptr<QQApiObject> object;
  if (ft == "text") {
    object = QQApiTextObject::objectWithText(Base64Text(decoder.item("file_data")));
  } else if (ft == "img" || ft == "image" || ft == "file") {
    // Reads the named slot only, never the general pasteboard. A missing record still yields an
    // object, with data and preview absent, and the image object is set through its extend base's
    // setters.
    const auto record = QQApiLargeDataSlot::read();
    std::shared_ptr<QQApiExtendObject> extend;
    // "file" gives an extend object, while "img" and "image" give an image object.
    if (ft == "file") {
      extend = std::make_shared<QQApiExtendObject>();
    } else {
      extend = std::make_shared<QQApiImageObject>();
    }
    extend->setData(RecordData(record, "file_data"));
    extend->setPreviewImageData(RecordData(record, "previewimagedata"));
    object = extend;
  } else if (ft == "audio" || ft == "video" || ft == "news" || ft == "url") {
    // Only the preview comes from the slot; the URL comes from the query.
    const auto preview = RecordData(QQApiLargeDataSlot::read(), "previewimagedata");
    if (ft == "audio") {
      object = QQApiAudioObject::objectWithURL_title_description_previewImageData(url, title,
                                                                                  description, preview);
    } else if (ft == "video") {
      object = QQApiVideoObject::objectWithURL_title_description_previewImageData(url, title,
                                                                                  description, preview);
    } else if (ft == "news") {
      object = QQApiNewsObject::objectWithURL_title_description_previewImageData(url, title,
                                                                                 description, preview);
    } else {
      object = QQApiURLObject::objectWithURL_title_description_previewImageData_targetContentType(
          url, title, description, preview, QQApiURLTargetTypeNotSpecified);
    }
  } else if (ft == "common") {
    const auto record = QQApiLargeDataSlot::read();
    // A missing record gives null, unlike the other pasteboard kinds.
    if (!record) return nullptr;
    // First tries the record itself as the card dictionary.
    object = QQApiCommonContentObject::objectWithDictionary(*record);
    // What a share writes is the card's dictionary archived under
    // "file_data"; read that when the record itself is not the card.
    if (!object) {
      if (auto bytes = RecordData(record, "file_data")) {
        archive::RegisterClasses();
        auto inner = platform::UnarchiveObjectWithData(*bytes);
        if (inner.ok() && inner->isDictionary())
          object = QQApiCommonContentObject::objectWithDictionary(inner->asDictionary());
      }
    }
  }
  // An unknown file_type or a failed build gives null.
  if (!object) return nullptr;
  // Title and description from the query are set last, for every kind, and override whatever the
  // factory set.
  object->setTitle(title);
  object->setDescription(description);
  return object;
}

}  // namespace orvik::qq
