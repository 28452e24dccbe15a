// The app's registration with QQ and the data slots it shares with QQ. One
// per app process (see platform::AppContext): the registration lives as long
// as the process, the slots outlive it on the device's pasteboards.
#ifndef ORVIK_BRIDGES_QQ_QQ_API_DATASTORE_H_
#define ORVIK_BRIDGES_QQ_QQ_API_DATASTORE_H_

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridges/qq/qq_api_context.h"
#include "bridges/qq/qq_api_log.h"
#include "bridges/qq/qq_plugin_metadata.h"
#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

namespace platform {
class AppContext;
}

namespace orvik::qq {

class QQApiMessage;

inline constexpr const char* kQQRegisterAppPluginSlot = "com.tencent.mqq.api.registerAppPlugin";
inline constexpr const char* kQQAdItemsSlot = "com.tencent.mqq.api.aditems";
inline constexpr const char* kQQApiMessageSlot = "com.tencent.mqq.api.apiMessage";

class QQApiDatastore {
 public:
  static std::shared_ptr<QQApiDatastore> instance();
  static std::shared_ptr<QQApiDatastore> CreateInContext(platform::AppContext& context);

  // Registration values; empty until set. Thread-safe: the registration
  // runs on the launch's background queue while the main thread may send.
  std::string scheme() const;
  void setScheme(std::string scheme);
  std::string appId() const;
  void setAppId(std::string appId);
  std::string openId() const;
  void setOpenId(std::string openId);
  std::string appName() const;
  void setAppName(std::string appName);

  // The bridge's log of this app.
  QQApiLog& log() const { return *log_; }
  std::shared_ptr<QQApiLog> log_shared() const { return log_; }

  // Writes the record into the registration slot, replacing the entry of
  // the same bundle identifier in place (else appending).
  platform::Status registerWithMetadata(const QQPluginMetadata& metadata);
  // The registration slot's records (unreadable entries left out).
  std::vector<std::shared_ptr<QQPluginMetadata>> registeredApps() const;

  platform::Status setAdItemArray(const platform::Array& items);
  platform::Array getAdItemArray() const;
  // Nothing clears the slot.
  platform::Status setApiMessage(const std::shared_ptr<QQApiMessage>& message);
  std::shared_ptr<QQApiMessage> getApiMessage() const;
  void clearApiMessage();
  // Nothing clears the slot. The general pasteboard is used when QQ reads it.
  platform::Status setApiLargeData(const std::optional<platform::Dictionary>& record);
  std::optional<platform::Dictionary> getApiLargeData() const;
  std::optional<platform::Dictionary> getApiLargeDataByGeneralPastboard() const;
  void clearApiLargeData();
  // QQ reads the general pasteboard (it can open "mqqopensdkapiV2://").
  static bool isQQSupportApiGeneralPastboard();

  // What the wire format needs to know of this app now.
  QQApiContext context() const;

 private:
  mutable std::mutex mu_;
  // Guarded by mu_.
  std::string scheme_, appId_, openId_, appName_;
  std::shared_ptr<QQApiLog> log_;
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_QQ_API_DATASTORE_H_
