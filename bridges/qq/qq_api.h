// The sending engine behind QQApiInterface: decides whether and how a
// message can go to QQ (QQ present, what it supports, the app registered,
// the message's type, class and limits), fetches a missing preview picture
// first, falls back to the web share page when QQ cannot take a URL share,
// and opens the share URL. It also registers the app with QQ and answers the
// QQ probes. Class-level: the state is the running app's (QQApiDatastore).
#ifndef ORVIK_BRIDGES_QQ_QQ_API_H_
#define ORVIK_BRIDGES_QQ_QQ_API_H_

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridges/qq/qq_api_message.h"
#include "bridges/qq/qq_api_types.h"
#include "bridges/qq/qq_plugin_metadata.h"
#include "platform/foundation/url.h"
#include "platform/foundation/value.h"

namespace orvik::qq {

class QQApiInterfaceDelegate;

class QQApi {
 public:
  static constexpr double kPreviewDownloadTimeout = 5.0;
  static constexpr double kOnlineStatusTimeout = 60.0;

  static void registerQQConnectAppId(const std::string& appId);
  static void registerQQConnectOpenId(const std::string& openId);
  // Writes the app's registration record (callback scheme `scheme`) into
  // the registration slot and stores the scheme. False when the slot could
  // not be written (logged).
  static bool registerPluginWithId(const std::string& scheme);
  // The record registration writes, from the app's bundle.
  static QQPluginMetadata pluginMetadata(const std::string& scheme);

  static QQApiSendResultCode sendMessage(const std::shared_ptr<QQApiMessage>& message);
  // The URL-object limits of a send; 0 or 5 (logged).
  static QQApiSendResultCode checkQQApiURLMessage(const std::shared_ptr<QQApiMessage>& message);
  static std::shared_ptr<QQApiMessage> handleOpenURL(const std::optional<platform::URL>& url);
  static std::shared_ptr<QQApiMessage> handleOpenURL_sourceApplication_annotation(
      const std::optional<platform::URL>& url, const std::string&, const platform::Value&) {
    return handleOpenURL(url);
  }

  static platform::Array getAdItemArray();
  static bool isQQInstalled();
  static bool isQQSupportApi();
  static bool isQQSupportQZoneShare();
  static bool isQQSupportApiForWallet();
  static bool isQQSupportApiForWPA();
  static std::string getQQInstallURL();
  static bool openQQApp();
  // GETs the presence service; the answer reaches the delegate's
  // isOnlineResponse: on the main thread (when it is still there).
  static void getQQUinOnlineStatues_delegate(const std::vector<std::string>& uins,
                                             std::weak_ptr<QQApiInterfaceDelegate> delegate);
  // The presence answer's body read as account -> "YES"/"NO".
  static platform::Dictionary parseOnlineStatus(const std::string& body,
                                                const std::vector<std::string>& uins);
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_QQ_API_H_
