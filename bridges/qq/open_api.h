// The login engine behind TencentOAuth: QQ's version probes, single sign-on
// through the QQ app (the request record left on a pasteboard, QQ's answer
// read back from one), and the routing of every URL that opens the app's
// "tencent" scheme. Class-level; the registration (app scheme, session
// delegate, facade) is the running app's.
#ifndef ORVIK_BRIDGES_QQ_OPEN_API_H_
#define ORVIK_BRIDGES_QQ_OPEN_API_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridges/qq/tencent_session_delegate.h"
#include "platform/foundation/url.h"
#include "platform/foundation/value.h"

namespace orvik::qq {

class TencentOAuth;

class OpenApi {
 public:
  static constexpr const char* kNamedPasteboardType = "qzappDataType";

  static int qqVersion();
  static int qzoneVersion();
  static bool iphoneQQSupportSSOLogin();
  static bool iphoneQZoneSupportSSOLogin();

  // The facade's registration: its app scheme ("tencent" + id), its session
  // delegate and itself as the handler of the other URLs.
  static void registerApp(const std::string& appScheme, std::weak_ptr<TencentSessionDelegate> delegate,
                          std::weak_ptr<TencentOAuth> handler);
  static void unregisterApp(const TencentOAuth* handler);

  // Single sign-on through QQ; true when QQ was opened (the answer comes
  // later through handleOpenURL).
  static bool authorizeWithPermission_delegate_firstCall(const std::vector<std::string>& permissions,
                                                         std::weak_ptr<TencentLoginDelegate> delegate,
                                                         bool firstCall);

  static bool handleOpenURL(const std::optional<platform::URL>& url);
  static bool canHandleOpenURL(const std::optional<platform::URL>& url);
  // QQ's answer to a single sign-on (scheme the app scheme, host "qzapp").
  static bool processMessage(const platform::URL& url);

  // "a=1&b=2": pieces of exactly two parts with a non-empty key, both
  // percent-decoded.
  static platform::Dictionary parseParams(std::string_view text);
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_OPEN_API_H_
