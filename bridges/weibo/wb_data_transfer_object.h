// The base of everything the app and the Weibo app hand each other: an
// identity, the caller's data that travels with it, the app that sent it, a
// fixed scheme of validation, and a dictionary form whose "__class" names the
// class so the other side can rebuild it. The pasteboard side (names, items,
// URLs, reading back) lives here too because it is per object.
#ifndef ORVIK_BRIDGES_WEIBO_WB_DATA_TRANSFER_OBJECT_H_
#define ORVIK_BRIDGES_WEIBO_WB_DATA_TRANSFER_OBJECT_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridges/weibo/wb_transfer_class.h"
#include "platform/foundation/value.h"

namespace orvik::weibo {

class WeiboSDK3rdApp;

class WBDataTransferObject : public std::enable_shared_from_this<WBDataTransferObject> {
 public:
  static const WBTransferClass kClass;

  WBDataTransferObject() = default;
  virtual ~WBDataTransferObject() = default;
  WBDataTransferObject(const WBDataTransferObject&) = delete;
  WBDataTransferObject& operator=(const WBDataTransferObject&) = delete;

  virtual const WBTransferClass& transferClass() const { return kClass; }
  std::string className() const { return transferClass().name; }

  // The root class keeps no id: requests keep it as requestID, responses as
  // responseID.
  virtual std::optional<std::string> objectID() const { return std::nullopt; }
  virtual void setObjectID(std::optional<std::string> objectID);

  // Null when valid, else the message shown to the developer.
  virtual std::optional<std::string> validate() const { return std::nullopt; }
  virtual bool canBeSent() const { return false; }
  virtual bool canBeReceived() const { return false; }
  virtual void storeToDictionary(platform::Dictionary& dictionary) const;
  virtual void loadFromDictionary(const platform::Dictionary& dictionary);

  static std::optional<std::string> transferType() { return std::nullopt; }
  // A new object of the class named by "__class" with the dictionary loaded,
  // or null when the key is missing or names no transfer class.
  static std::shared_ptr<WBDataTransferObject> mappedObjectWithDictionary(
      const platform::Dictionary& dictionary);
  static std::shared_ptr<WBDataTransferObject> unSupportedObjectFromPasteboard();

  std::optional<std::string> validateUserInfo();
  std::optional<std::string> validateBeforeSend();
  std::optional<std::string> validateAfterReceive();

  // Lazy: when absent, read from this object's own transfer pasteboard.
  const std::optional<platform::Dictionary>& userInfo();
  void setUserInfo(std::optional<platform::Dictionary> userInfo) {
    userInfo_ = std::move(userInfo);
  }
  const std::shared_ptr<WeiboSDK3rdApp>& app() const { return app_; }
  void setApp(std::shared_ptr<WeiboSDK3rdApp> app) { app_ = std::move(app); }
  const std::optional<std::string>& sdkVersion() const { return sdkVersion_; }
  void setSdkVersion(std::optional<std::string> version) { sdkVersion_ = std::move(version); }
  bool shouldOpenWeiboAppInstallPageIfNotInstalled() const {
    return shouldOpenWeiboAppInstallPageIfNotInstalled_;
  }
  void setShouldOpenWeiboAppInstallPageIfNotInstalled(bool value) {
    shouldOpenWeiboAppInstallPageIfNotInstalled_ = value;
  }

  // Pasteboard side. Names and URLs need a transfer type and an id; without
  // either (the root class, an object whose id was cleared) they are null.
  std::optional<std::string> pasteboardNameWithID(const std::string& objectID) const;
  std::optional<std::string> pasteboardName() const;
  // The items of the transfer pasteboard, in order; empty when the object's
  // dictionary, user info or app cannot be archived.
  std::vector<platform::Dictionary> transferObjectsForPasteboard();
  std::optional<std::string> openWeiboAppSchemeWithID(const std::string& objectID) const;
  std::optional<std::string> openWeiboAppScheme() const;
  std::optional<std::string> open3rdAppSchemeWithID_appKey(const std::string& objectID,
                                                           const std::string& appKey) const;
  std::optional<std::string> open3rdAppSchemeWithAppKey(const std::string& appKey) const;
  void removeFromPasteboardWithID(const std::string& objectID) const;
  void removeFromPasteboard() const;

 protected:
  // Reading a request or response back: the object of the `reading` kind on
  // its transfer pasteboard for `objectID`, or null. A plain `reading` object
  // stands in when the stored dictionary does not rebuild; one that rebuilds
  // to another kind is not the object asked for.
  static std::shared_ptr<WBDataTransferObject> readFromPasteboard(const std::string& objectID,
                                                                  const WBTransferClass& reading);

  // A fresh id in the platform's canonical UUID form.
  static std::string NewObjectID();

 private:
  std::optional<platform::Dictionary> userInfo_;
  std::shared_ptr<WeiboSDK3rdApp> app_;
  std::optional<std::string> sdkVersion_;
  bool shouldOpenWeiboAppInstallPageIfNotInstalled_ = true;
};

// The version of the interface this bridge speaks, written into every URL and
// onto every transfer pasteboard.
inline constexpr const char* kWeiboSDKVersion = "2.5.1";

}  // namespace orvik::weibo

#endif  // ORVIK_BRIDGES_WEIBO_WB_DATA_TRANSFER_OBJECT_H_
