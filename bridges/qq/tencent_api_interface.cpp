/*
 * Recognises Tencent message URLs aimed at this app and answers requests from QZone. MessageKind
 * is the single gate: it decodes the URL, checks the host, then the scheme against the app's Info
 * dictionary, then the path, and gives 0, 1 or 2. Both canOpenURL_delegate and
 * handleOpenURL_delegate rely on it. A parsed request goes to the delegate, and an explicit
 * refusal is answered at once by sendRespMessageToTencentApp. That function checks the request's
 * platform, the QZone app's presence and API support, and the packed size before it opens the
 * response URL.
 */
#include "bridges/qq/tencent_api_interface.h"

#include "bridges/qq/tencent_message_pack.h"
#include "bridges/qq/tencent_message_parse.h"
#include "bridges/qq/tencent_url_decoder.h"
#include "platform/device/application.h"
#include "platform/device/bundle.h"
#include "platform/foundation/text.h"

namespace orvik::qq {

using platform::Value;

namespace {

// Without a shared application this reports false instead of failing, and Open below does the
// same.
bool CanOpen(const std::string& url) {
  auto app = platform::Application::shared();
  return app && app->canOpenURL(url);
}

bool Open(const std::string& url) {
  auto app = platform::Application::shared();
  return app && app->openURL(url);
}

// The schemes the app lists under the URL type for Tencent app messages.
bool IsMessageScheme(const std::string& scheme) {
  auto bundle = platform::Bundle::mainBundle();
  if (!bundle) return false;
  // Only an array under the URL types key counts; any other value ends the search with false.
  const platform::Array* types =
      bundle->objectForInfoDictionaryKey(platform::kCFBundleURLTypesKey).arrayIf();
  if (types == nullptr) return false;
  // Both sides are lowercased, so a listed "Tencent123" matches a URL scheme "tencent123".
  const std::string wanted = platform::ToLower(scheme);
  for (const Value& type : *types) {
    // A URL type whose name is not kURLTypeName is skipped, even when it lists the same scheme.
    if (type["CFBundleURLName"].toString() != std::optional<std::string>(TencentApiInterface::kURLTypeName))
      continue;
    if (const platform::Array* schemes = type[platform::kCFBundleURLSchemesKey].arrayIf())
      for (const Value& s : *schemes)
        if (auto text = s.toString(); text && platform::ToLower(*text) == wanted) return true;
  }
  return false;
}

// 1 for a request URL, 2 for a response URL, 0 for anything else.
int MessageKind(const std::optional<platform::URL>& url) {
  auto d = TencentUrlDecoder::decoderWithUrl(url);
  // The bundle scheme lookup runs only after decoding and the host check have passed.
  if (!d || d->host() != kTecentReqContentHost || !IsMessageScheme(d->scheme())) return 0;
  if (d->path() == kTencentReqContentPath) return 1;
  if (d->path() == kTencentRespContentPath) return 2;
  return 0;
}

}  // namespace

bool TencentApiInterface::canOpenURL_delegate(const std::optional<platform::URL>& url,
                                              TencentApiInterfaceDelegate* /*delegate*/) {
  // The delegate is never consulted here; only the URL's shape decides.
  return MessageKind(url) != 0;
}

bool TencentApiInterface::handleOpenURL_delegate(const std::optional<platform::URL>& url,
                                                 TencentApiInterfaceDelegate* delegate) {
  const int kind = MessageKind(url);
  if (kind == 1) {
    auto req = TencentMessageParse::getReqFromUrl(url);
    if (!req) return false;
    std::optional<bool> willAnswer = delegate ? delegate->onTencentReq(req) : std::nullopt;
    // Only an explicit false gets the automatic -1 reply; nullopt (no delegate, or no such
    // operation) and true send nothing.
    if (willAnswer == false) {
      auto resp = TencentApiResp::respFromReq(req);
      resp->setNRetCode(-1);
      sendRespMessageToTencentApp(resp);
    }
    return true;
  }
  // A response is passed to the delegate, but the function still returns false.
  if (kind == 2) {
    if (auto resp = TencentMessageParse::getRespFromUrl(url); resp && delegate) delegate->onTencentResp(resp);
  }
  return false;
}

int32_t TencentApiInterface::sendRespMessageToTencentApp(const std::shared_ptr<TencentApiResp>& resp) {
  if (!resp) return kSendRespNotSent;
  // A non-QZone request, or a response carrying no request, counts as success without anything
  // being sent.
  if (!resp->objReq() || resp->objReq()->nPlatform() != kTencentPlatformQZone) return kSendRespSuccess;
  if (!installIphoneQZone()) return kSendRespQZoneNotInstalled;
  if (!iphoneQZoneSupportApi()) return kSendRespQZoneNotSupportApi;
  auto bytes = TencentMessagePack::dataWithTencentReqMessage(resp);
  // Missing packed bytes also count as invalid; the size limit is inclusive.
  if (!TencentMessagePack::messageVaild(resp) || !bytes ||
      bytes->size() > kTencentMessageMaxArchiveSize)
    return kSendRespMessageInvalid;
  auto url = TencentMessagePack::packTencentRespMessage_platform(resp, kTencentPlatformQZone);
  if (!url) return kSendRespOpenFailed;
  return Open(*url) ? kSendRespSuccess : kSendRespOpenFailed;
}

bool TencentApiInterface::isTencentAppInstall(int32_t app) {
  if (app == kTencentAppQQ) return CanOpen("mqq://");
  if (app == kTencentAppQZone) return CanOpen("mqzone://");
  return false;
}

bool TencentApiInterface::isTencentAppSupportTencentApi(int32_t app) {
  if (app == kTencentAppQQ) return CanOpen("tencentapi.qq.reqContent://");
  if (app == kTencentAppQZone) return CanOpen("tencentapi.qzone.reqContent://");
  return false;
}

void TencentApiInterface::openThirdApp(const std::string& appId) {
  Open("tencent" + appId + ".content://");
}

void TencentApiInterface::registApp(const std::string& appId, TencentApiDataCenter& dataCenter) {
  // This overwrites any id registered earlier.
  dataCenter.appId = appId;
}

}  // namespace orvik::qq
