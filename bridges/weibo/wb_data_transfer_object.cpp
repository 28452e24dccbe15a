/*
 * Implements the shared behaviour of transfer objects: a dictionary form tagged with "__class"
 * that mappedObjectWithDictionary rebuilds through the WBTransferClass registry, a validation
 * chain, and the pasteboard traffic keyed by transfer type and object id. Sending uses
 * transferObjectsForPasteboard, which archives the object, its user info, its app and the
 * interface version as separate items, plus URLs built from the same type and id. Reading uses
 * readFromPasteboard, which rebuilds the stored object, checks its kind and id, then attaches app
 * and version. User info is cached once setUserInfo or a pasteboard read fills it.
 */
#include "bridges/weibo/wb_data_transfer_object.h"

#include <exception>

#include "bridges/weibo/wb_base_response.h"
#include "bridges/weibo/weibo_sdk.h"
#include "bridges/weibo/weibo_sdk_3rd_app.h"
#include "platform/device/pasteboard.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/url.h"

namespace orvik::weibo {

namespace {

std::shared_ptr<WBDataTransferObject> MakeRoot() {
  return std::make_shared<WBDataTransferObject>();
}

// The archive of a dictionary, or nothing when it cannot be archived.
std::optional<platform::Data> Archive(const platform::Dictionary& dictionary) {
  // Archiving can fail either by a non-ok result or by throwing; both collapse to nothing, so
  // callers only test the optional.
  try {
    auto archived = platform::ArchivedDataWithRootObject(platform::Value(dictionary));
    if (!archived.ok()) return std::nullopt;
    return std::move(archived).value();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The dictionary a pasteboard value holds as a keyed archive, or nothing for
// any other bytes.
std::optional<platform::Dictionary> UnarchiveDictionary(const platform::Value& value) {
  // Only data values can hold an archive; a string or number under the type yields nothing rather
  // than an error.
  const platform::Data* bytes = value.dataIf();
  if (bytes == nullptr) return std::nullopt;
  auto unarchived = platform::UnarchiveObjectWithData(*bytes);
  if (!unarchived.ok() || !unarchived->isDictionary()) return std::nullopt;
  return unarchived->asDictionary();
}

// The last value under `type` among the items (a later item wins).
const platform::Value* LastValueOfType(const std::vector<platform::PasteboardItem>& items,
                                       std::string_view type) {
  // Every item is scanned rather than stopping at the first match, so for items [{userInfo: A},
  // {userInfo: B}] the result is B.
  const platform::Value* found = nullptr;
  for (const auto& item : items) {
    if (const platform::Value* v = item.find(type)) found = v;
  }
  return found;
}

// URLs carry ids that may come from the other app; escape them so an id can
// never add query members of its own.
std::string EscapeID(const std::string& objectID) {
  // Only unreserved characters survive, so an id "a&b=c" becomes "a%26b%3Dc" and stays inside the
  // id parameter.
  return platform::PercentEscapeAllowing(objectID, platform::kUnreservedCharacters);
}

}  // namespace

// The root registration carries only its name and MakeRoot as factory; its other fields are null.
const WBTransferClass WBDataTransferObject::kClass = {"WBDataTransferObject", nullptr, nullptr,
                                                      nullptr, &MakeRoot};

std::string WBDataTransferObject::NewObjectID() { return platform::NewUUIDString(); }

// Setting an id on an object that keeps none does nothing, so such an object fails the closing id
// check in readFromPasteboard.
void WBDataTransferObject::setObjectID(std::optional<std::string>) {}

void WBDataTransferObject::storeToDictionary(platform::Dictionary& dictionary) const {
  // The class name is the key mappedObjectWithDictionary needs to pick the class when rebuilding.
  dictionary.set("__class", className());
}

void WBDataTransferObject::loadFromDictionary(const platform::Dictionary&) {}

std::shared_ptr<WBDataTransferObject> WBDataTransferObject::mappedObjectWithDictionary(
    const platform::Dictionary& dictionary) {
  // A missing or non-string "__class" gives null rather than a default object.
  const std::string* name = dictionary.get("__class").stringIf();
  if (name == nullptr) return nullptr;
  const WBTransferClass* cls = WBTransferClass::named(*name);
  if (cls == nullptr) return nullptr;
  auto object = cls->create();
  // The object is created empty by its class's factory, then its own loadFromDictionary fills it.
  object->loadFromDictionary(dictionary);
  return object;
}

std::shared_ptr<WBDataTransferObject> WBDataTransferObject::unSupportedObjectFromPasteboard() {
  // A plain root object can be neither sent nor received, since both canBeSent and canBeReceived
  // return false for it.
  return MakeRoot();
}

std::optional<std::string> WBDataTransferObject::validateUserInfo() {
  const auto& info = userInfo();
  if (!info) return std::nullopt;
  // userInfo() may first pull the data from the pasteboard; no user info at all is valid.
  auto archived = Archive(*info);
  if (!archived) return "userInfo中的数据必须是可序列化的";
  // The limit is 10 × 1024 × 1024 bytes of archive, measured after serialisation.
  if (archived->size() > 10485760) return "userInfo中的数据序列化后必须小于10M";
  return std::nullopt;
}

std::optional<std::string> WBDataTransferObject::validateBeforeSend() {
  // A response carrying a non-zero status code passes unchecked, so error answers go through;
  // otherwise checks run in order sendability, user info, then the class's validate, and the first
  // message wins.
  if (auto* response = dynamic_cast<const WBBaseResponse*>(this);
      response != nullptr && response->statusCode() != 0) {
    return std::nullopt;
  }
  if (!canBeSent()) return "不允许发送此种类型的数据 " + className();
  if (auto message = validateUserInfo()) return message;
  return validate();
}

std::optional<std::string> WBDataTransferObject::validateAfterReceive() {
  // Same order as validateBeforeSend, with receivability in place of sendability.
  if (auto* response = dynamic_cast<const WBBaseResponse*>(this);
      response != nullptr && response->statusCode() != 0) {
    return std::nullopt;
  }
  if (!canBeReceived()) return "不允许接收此种类型的数据 " + className();
  if (auto message = validateUserInfo()) return message;
  return validate();
}

const std::optional<platform::Dictionary>& WBDataTransferObject::userInfo() {
  // Only a present value is cached; an absent one means each call repeats the pasteboard lookup.
  if (userInfo_) return userInfo_;
  auto name = pasteboardName();
  if (!name) return userInfo_;
  auto pasteboard = WeiboSDK::pasteboardWithName_create(*name, false);
  if (!pasteboard) return userInfo_;
  const auto items = pasteboard->items();
  const platform::Value* stored = LastValueOfType(items, "userInfo");
  if (stored == nullptr) return userInfo_;
  if (!WeiboSDK::canAccessPrivatePasteboard()) {
    // Every transfer shares the general pasteboard: its user info belongs to
    // this object only if the object stored beside it is this one.
    const platform::Value* transfer = LastValueOfType(items, "transferObject");
    auto dictionary = transfer ? UnarchiveDictionary(*transfer) : std::nullopt;
    auto owner = dictionary ? mappedObjectWithDictionary(*dictionary) : nullptr;
    // When the stored object is another transfer, the user info is left unset rather than
    // borrowed.
    if (!owner || owner->objectID() != objectID()) return userInfo_;
  }
  userInfo_ = UnarchiveDictionary(*stored);
  return userInfo_;
}

std::optional<std::string> WBDataTransferObject::pasteboardNameWithID(
    const std::string& objectID) const {
  const char* type = transferClass().transferType;
  if (type == nullptr) return std::nullopt;
  // The id is hashed to 32 uppercase hex digits, giving "weibosdk_<type>_<hash>" whatever
  // characters the id holds.
  return std::string("weibosdk_") + type + "_" + platform::MD5Hex(objectID, /*upper=*/true);
}

std::optional<std::string> WBDataTransferObject::pasteboardName() const {
  auto id = objectID();
  if (!id) return std::nullopt;
  return pasteboardNameWithID(*id);
}

std::vector<platform::Dictionary> WBDataTransferObject::transferObjectsForPasteboard() {
  std::vector<platform::Dictionary> items;
  platform::Dictionary dictionary;
  storeToDictionary(dictionary);
  auto object = Archive(dictionary);
  // Any archive failure returns an empty list, never a partial one.
  if (!object) return {};
  items.push_back(platform::Dictionary{{"transferObject", std::move(*object)}});
  // The cached field is read directly, so no pasteboard lookup happens while sending.
  if (userInfo_) {
    auto info = Archive(*userInfo_);
    if (!info) return {};
    items.push_back(platform::Dictionary{{"userInfo", std::move(*info)}});
  }
  if (app_) {
    auto app = Archive(WeiboSDK3rdApp::dictionaryWithApp(*app_));
    if (!app) return {};
    items.push_back(platform::Dictionary{{"app", std::move(*app)}});
  }
  // The version goes last, as raw string bytes rather than an archive.
  items.push_back(platform::Dictionary{{"sdkVersion", platform::DataFromString(kWeiboSDKVersion)}});
  return items;
}

std::optional<std::string> WBDataTransferObject::openWeiboAppSchemeWithID(
    const std::string& objectID) const {
  const char* type = transferClass().transferType;
  if (type == nullptr) return std::nullopt;
  return std::string("weibosdk://") + type + "?id=" + EscapeID(objectID) +
         "&sdkversion=" + kWeiboSDKVersion;
}

std::optional<std::string> WBDataTransferObject::openWeiboAppScheme() const {
  auto id = objectID();
  if (!id) return std::nullopt;
  return openWeiboAppSchemeWithID(*id);
}

std::optional<std::string> WBDataTransferObject::open3rdAppSchemeWithID_appKey(
    const std::string& objectID, const std::string& appKey) const {
  const char* type = transferClass().transferType;
  if (type == nullptr) return std::nullopt;
  // Same shape as the Weibo URL, but the scheme is the callback prefix followed by the app key.
  return WeiboSDK3rdApp::callbackSchemePrefix() + appKey + "://" + type +
         "?id=" + EscapeID(objectID) + "&sdkversion=" + kWeiboSDKVersion;
}

std::optional<std::string> WBDataTransferObject::open3rdAppSchemeWithAppKey(
    const std::string& appKey) const {
  auto id = objectID();
  if (!id) return std::nullopt;
  return open3rdAppSchemeWithID_appKey(*id, appKey);
}

void WBDataTransferObject::removeFromPasteboardWithID(const std::string& objectID) const {
  if (auto name = pasteboardNameWithID(objectID)) WeiboSDK::removePasteboardWithName(*name);
}

void WBDataTransferObject::removeFromPasteboard() const {
  if (auto id = objectID()) removeFromPasteboardWithID(*id);
}

std::shared_ptr<WBDataTransferObject> WBDataTransferObject::readFromPasteboard(
    const std::string& objectID, const WBTransferClass& reading) {
  // Built like pasteboardNameWithID but from the class being read, since no object exists yet.
  const std::string name = std::string("weibosdk_") + reading.transferType + "_" +
                           platform::MD5Hex(objectID, /*upper=*/true);
  auto pasteboard = WeiboSDK::pasteboardWithName_create(name, false);
  if (!pasteboard) return nullptr;
  const auto items = pasteboard->items();

  std::shared_ptr<WBDataTransferObject> object;
  if (const platform::Value* stored = LastValueOfType(items, "transferObject")) {
    auto dictionary = UnarchiveDictionary(*stored);
    if (dictionary) object = mappedObjectWithDictionary(*dictionary);
    // When the stored dictionary does not rebuild, a fresh object of the asked kind takes its
    // place with the requested id.
    if (!object) {
      object = reading.create();
      object->setObjectID(objectID);
    } else if (!object->transferClass().isSubclassOf(reading)) {
      // Another kind of object (a response where a request was asked for, as
      // when both share the general pasteboard) is not the one asked for.
      return nullptr;
    }
  }
  // No "transferObject" item at all means nothing to read.
  if (!object) return nullptr;

  std::shared_ptr<WeiboSDK3rdApp> app;
  if (const platform::Value* stored = LastValueOfType(items, "app")) {
    if (auto dictionary = UnarchiveDictionary(*stored)) {
      app = WeiboSDK3rdApp::appWithDictionary(*dictionary);
    }
  }
  std::optional<std::string> version;
  if (const platform::Value* stored = LastValueOfType(items, "sdkVersion")) {
    if (const platform::Data* bytes = stored->dataIf()) {
      // The version is accepted as data or as a string.
      version = platform::StringFromData(*bytes);
    } else if (const std::string* text = stored->stringIf()) {
      version = *text;
    }
  }
  object->setApp(std::move(app));
  object->setSdkVersion(std::move(version));
  // The closing check rejects an object stored under another id, so a pasteboard holding someone
  // else's transfer yields null.
  if (object->objectID() != objectID) return nullptr;
  return object;
}

}  // namespace orvik::weibo
