// The phone the QQ harnesses share: this app registered with QQ under
// application id 100371282 (share callback scheme "QQ05FB8B52", login scheme
// "tencent100371282", Tencent message scheme "tencent100371282.qzone" under
// the URL type "tencentApiIdentifier"), with QQ and QZone installed beside
// it so that every road that asks for them goes on. Nothing reaches a
// network: the bridge's own requests (its policy, at registration) fail at
// once.
#ifndef ORVIK_FUZZ_QQ_SUPPORT_H_
#define ORVIK_FUZZ_QQ_SUPPORT_H_

#include <memory>

#include "bridges/qq/qq_api_interface_delegate.h"
#include "bridges/qq/tencent_oauth.h"
#include "bridges/qq/tencent_session_delegate.h"
#include "fuzz/fuzz_support.h"
#include "platform/device/bundle.h"
#include "platform/net/scripted_url_loader.h"

namespace orvik::fuzz {

inline constexpr const char* kQQAppId = "100371282";
inline constexpr const char* kQQBundleId = "com.orvik.community";

// Takes every callback and looks at nothing: the decoders have done their
// work by the time it is called.
class QQListener : public qq::QQApiInterfaceDelegate, public qq::TencentSessionDelegate {
 public:
  std::optional<bool> onTencentReq(const std::shared_ptr<qq::TencentApiReq>&) override { return false; }
};

struct QQPhone {
  Phone& phone;
  std::shared_ptr<QQListener> listener;
  std::shared_ptr<qq::TencentOAuth> oauth;

  static QQPhone& shared() {
    static QQPhone qq = [] {
      auto info = platform::TestDevice::AppInfo(kQQBundleId, {"QQ05FB8B52", "tencent100371282"}, "Orvik");
      platform::Array types = info.get(platform::kCFBundleURLTypesKey).asArray();
      types.emplace_back(platform::Dictionary{
          {"CFBundleURLName", platform::Value("tencentApiIdentifier")},
          {platform::kCFBundleURLSchemesKey, platform::Value(platform::Array{platform::Value("tencent100371282.qzone")})}});
      info.set(platform::kCFBundleURLTypesKey, platform::Value(std::move(types)));
      Phone& phone = Phone::shared(info);
      auto& device = phone.device().device();
      (void)device.installApp(platform::TestDevice::AppInfo(
          "com.tencent.mqq", {"mqq", "mqqapi", "mqqOpensdkSSoLogin", "mqqopensdkapiV2", "mqqapiwallet", "mqqwpa"}));
      (void)device.installApp(
          platform::TestDevice::AppInfo("com.tencent.mqzone", {"mqzone", "tencentapi.qzone.reqContent"}));
      platform::URLLoader::setShared(platform::ScriptedURLLoader::Create());
      auto listener = std::make_shared<QQListener>();
      auto oauth = qq::TencentOAuth::initWithAppId_andDelegate(kQQAppId, listener);
      phone.settle();
      return QQPhone{phone, listener, oauth};
    }();
    return qq;
  }
};

}  // namespace orvik::fuzz

#endif  // ORVIK_FUZZ_QQ_SUPPORT_H_
