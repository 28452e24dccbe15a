// The app's side of the Tencent app message exchange: recognising a message
// URL meant for this app, reading the request it carries and offering it to
// a delegate, and answering a Tencent app (QZone) through the general
// pasteboard and its URL scheme.
#ifndef ORVIK_BRIDGES_QQ_TENCENT_API_INTERFACE_H_
#define ORVIK_BRIDGES_QQ_TENCENT_API_INTERFACE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bridges/qq/tencent_api_req.h"
#include "bridges/qq/tencent_api_resp.h"
#include "platform/foundation/url.h"

namespace orvik::qq {

// Both operations are optional; the defaults stand for a delegate that does
// not have them.
class TencentApiInterfaceDelegate {
 public:
  virtual ~TencentApiInterfaceDelegate() = default;
  // Whether the app will answer the request itself; absent: no such
  // operation.
  virtual std::optional<bool> onTencentReq(const std::shared_ptr<TencentApiReq>& /*req*/) {
    return std::nullopt;
  }
  virtual void onTencentResp(const std::shared_ptr<TencentApiResp>& /*resp*/) {}
};

// The application id registered for the exchange. One per app, kept by
// whoever keeps the app's Tencent state.
struct TencentApiDataCenter {
  std::optional<std::string> appId;
};

class TencentApiInterface {
 public:
  static constexpr const char* kURLTypeName = "tencentApiIdentifier";
  static constexpr int32_t kTencentAppQQ = 0;
  static constexpr int32_t kTencentAppQZone = 1;

  // Results of sendRespMessageToTencentApp.
  static constexpr int32_t kSendRespNotSent = -1;
  static constexpr int32_t kSendRespSuccess = 0;
  static constexpr int32_t kSendRespQZoneNotInstalled = 1;
  static constexpr int32_t kSendRespQZoneNotSupportApi = 2;
  static constexpr int32_t kSendRespMessageInvalid = 3;
  static constexpr int32_t kSendRespOpenFailed = 4;

  // A message URL for this app: one of the schemes the app lists under the
  // URL type "tencentApiIdentifier", host "kTecentReqContent", path
  // "kTencentReqContent" or "kTencentRespContent".
  static bool canOpenURL_delegate(const std::optional<platform::URL>& url,
                                  TencentApiInterfaceDelegate* delegate);
  // True for a request (offered to the delegate; when it declines, answered
  // at once with return code -1); false for a response or nothing readable.
  static bool handleOpenURL_delegate(const std::optional<platform::URL>& url,
                                     TencentApiInterfaceDelegate* delegate);
  static int32_t sendRespMessageToTencentApp(const std::shared_ptr<TencentApiResp>& resp);
  static bool isTencentAppInstall(int32_t app);
  static bool isTencentAppSupportTencentApi(int32_t app);
  static bool installIphoneQZone() { return isTencentAppInstall(kTencentAppQZone); }
  static bool iphoneQZoneSupportApi() { return isTencentAppSupportTencentApi(kTencentAppQZone); }
  static void openThirdApp(const std::string& appId);
  static void registApp(const std::string& appId, TencentApiDataCenter& dataCenter);
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_TENCENT_API_INTERFACE_H_
