/*
 * Builds the address of Tencent's web share page from a URL message, opens it in a Tencent browser
 * app or the system browser, and turns the address the page later opens in the app back into a
 * response message. webShareAddress does the checks and encoding that openWebQQShare relies on;
 * openWebQQShare adds the check for the app's "tencent" + app id scheme and picks the browser.
 * messageWithSafariUrl is the return leg: it reads the parameters after "?#" and maps the page's
 * result to an error code. All three read the app id from the QQApiDatastore singleton, so nothing
 * succeeds before it is set.
 */
#include "bridges/qq/qq_web_view_kit.h"

#include "bridges/qq/api_base.h"
#include "bridges/qq/qq_api_datastore.h"
#include "bridges/qq/qq_api_url_object.h"
#include "bridges/qq/tencent_hosts.h"
#include "platform/device/application.h"
#include "platform/device/bundle.h"
#include "platform/device/device.h"
#include "platform/foundation/json.h"
#include "platform/foundation/text.h"
#include "platform/foundation/url.h"

namespace orvik::qq {

namespace {

// Limits in UTF-16 units: a title over 40 is cut to its first 39, so a 45-unit title becomes 39
// units while a 40-unit one stays whole; summaries keep 200 and cut longer ones to 199.
constexpr size_t kMaxWebTitleUnits = 40;
constexpr size_t kCutWebTitleUnits = 39;
constexpr size_t kMaxWebSummaryUnits = 200;
constexpr size_t kCutWebSummaryUnits = 199;

// Case-insensitive match against the URL schemes the main bundle declares; false when there is no
// main bundle.
bool AppListsScheme(const std::string& scheme) {
  auto bundle = platform::Bundle::mainBundle();
  if (!bundle) return false;
  for (const auto& s : bundle->urlSchemes()) {
    if (platform::ToLower(s) == platform::ToLower(scheme)) return true;
  }
  return false;
}

// Both helpers give false when there is no shared application, which callers treat as "cannot
// open".
bool CanOpen(const std::string& url) {
  auto app = platform::Application::shared();
  return app && app->canOpenURL(url);
}

bool Open(const std::string& url) {
  auto app = platform::Application::shared();
  return app && app->openURL(url);
}

std::string SystemVersion() {
  auto device = platform::Device::current();
  return device ? device->systemVersion() : platform::Device::kDefaultSystemVersion;
}

}  // namespace

std::string QQWebViewKit::escapeValue(const std::string& value) {
  // Everything but the unreserved characters, the ASCII apostrophe and "@"
  // is escaped: the page reads its parameters with a strict decoder.
  return platform::PercentEscapeAllowing(
      value, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~'@");
}

std::string QQWebViewKit::webShareAddress(const std::shared_ptr<QQApiMessage>& message,
                                          QQApiSendResultCode* refusal) {
  // Writes the code only when the caller passed a pointer, and returns the empty string that marks
  // a refusal.
  auto refuse = [&](QQApiSendResultCode code) {
    if (refusal) *refusal = code;
    return std::string();
  };
  // A null message and any object that is not a QQApiURLObject both get the not-installed code,
  // the same one openWebQQShare gives when no browser opens.
  auto* object = message ? dynamic_cast<const QQApiURLObject*>(message->object().get()) : nullptr;
  if (object == nullptr) return refuse(QQApiSendQQNotInstalled);
  platform::Dictionary params;
  const std::string title = object->title().value_or("");
  // An absent title counts as empty; title and target address are required, while summary and
  // preview image are simply left out of the query when missing.
  if (title.empty()) return refuse(QQApiSendMessageContentInvalid);
  params.set("title", platform::UTF16Length(title) > kMaxWebTitleUnits
                          ? platform::UTF16Prefix(title, kCutWebTitleUnits)
                          : title);
  if (object->description()) {
    const std::string& summary = *object->description();
    params.set("summary", platform::UTF16Length(summary) > kMaxWebSummaryUnits
                              ? platform::UTF16Prefix(summary, kCutWebSummaryUnits)
                              : summary);
  }
  const std::string target = object->url() ? object->url()->absoluteString() : "";
  if (target.empty()) return refuse(QQApiSendMessageContentInvalid);
  params.set("targeturl", target);
  if (object->previewImageURL()) {
    const std::string preview = object->previewImageURL()->absoluteString();
    if (!preview.empty()) params.set("imageUrl", preview);
  }
  for (const auto& [key, value] : TencentSDKInfo()) params.set(key, value);
  auto store = QQApiDatastore::instance();
  const std::string appId = store->appId();
  // Content is checked before the app id, so a message without a title reports invalid content
  // even when the id is missing too.
  if (appId.empty()) return refuse(QQApiSendFailed);
  params.set("appId", appId);
  std::string path;
  // QZone requests go to check2 with the QZone page and login parameters; every other message type
  // takes check with share style 9.
  if (message->type() == QQApiMessageTypeSendMessageToQZoneRequest) {
    params.set("page", "qzshare.html");
    params.set("loginpage", "loginindex.html");
    params.set("logintype", "qzone");
    params.set("site", store->appName());
    path = "/api/check2";
  } else {
    params.set("page", "shareindex.html");
    params.set("style", "9");
    params.set("site", store->appName());
    path = "/api/check";
  }
  std::string address = std::string(kTencentOpenMobileEndpoint) + path + "?";
  bool first = true;
  // Keys are appended as they are; each value is rendered as text and escaped, and a value with no
  // text form becomes empty.
  for (const auto& [key, value] : params) {
    if (!first) address += "&";
    first = false;
    address += key + "=" + escapeValue(value.toString().value_or(""));
  }
  return address;
}

QQApiSendResultCode QQWebViewKit::openWebQQShare(const std::shared_ptr<QQApiMessage>& message) {
  QQApiSendResultCode refusal = QQApiSendQQNotInstalled;
  // webShareAddress returns empty only through its refuse lambda, which has then written the code
  // into refusal.
  const std::string address = webShareAddress(message, &refusal);
  if (address.empty()) return refusal;
  // The page comes back by the app's "tencent" scheme; without it the user
  // would be stranded in the browser.
  if (!AppListsScheme("tencent" + QQApiDatastore::instance()->appId())) return QQApiSendQQNotInstalled;
  std::string url;
  // The page address follows "url=" unescaped. Order of preference: QQ browser, then the other
  // Tencent browser only on system version 6.0 or later, then the system browser; version "5.1"
  // with only mttbrowser installed falls through to the system browser.
  if (CanOpen("mqqbrowser://")) {
    url = "mqqbrowser://url=" + address;
  } else if (CanOpen("mttbrowser://") && platform::CompareVersions(SystemVersion(), "6.0") >= 0) {
    url = "mttbrowser://url=" + address;
  } else {
    if (!CanOpen(address)) return QQApiSendQQNotInstalled;
    url = address;
  }
  // Success means only that the URL was opened; the share's outcome arrives later through
  // messageWithSafariUrl.
  return Open(url) ? QQApiSendSuccess : QQApiSendQQNotInstalled;
}

std::shared_ptr<QQApiMessage> QQWebViewKit::messageWithSafariUrl(const std::string& url) {
  const std::string appId = QQApiDatastore::instance()->appId();
  if (appId.empty()) return nullptr;
  // Both are substring searches anywhere in the URL, not parses of its scheme or host.
  if (url.find("tencent" + appId) == std::string::npos ||
      url.find(kTencentWebAuthorizationHost) == std::string::npos)
    return nullptr;
  const size_t start = url.find("?#");
  if (start == std::string::npos) return nullptr;
  platform::Dictionary params;
  std::string_view rest = std::string_view(url).substr(start + 2);
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    std::string_view piece = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    const size_t eq = piece.find('=');
    // Pieces without "=", with an empty key or with a second "=" are skipped, as are pieces that
    // fail percent-decoding; "a=b=c&action=share" keeps only action.
    if (eq == std::string_view::npos || eq == 0 || piece.find('=', eq + 1) != std::string_view::npos)
      continue;
    auto key = platform::PercentDecode(piece.substr(0, eq));
    auto value = platform::PercentDecode(piece.substr(eq + 1));
    if (key && value) params.set(*key, *value);
  }
  const auto action = params.get("action").toString();
  if (action != "shareToQQ" && action != "share") return nullptr;
  auto result = std::make_shared<QQApiResultObject>();
  const auto outcome = params.get("result").toString();
  // "?#action=share&result=cancel" gives error "-4"; any result other than cancel or complete,
  // including none, gives "-5".
  if (outcome == "cancel") {
    result->setError("-4");
    result->setErrorDescription("the user give up the current operation");
  } else if (outcome == "complete") {
    // The error becomes "ret" as decimal text when it is an integer, otherwise its string form,
    // and "msg" the description; a response that is not a JSON object leaves both unset.
    auto response = platform::ParseJSON(params.get("response").toString().value_or(""));
    if (response.ok() && response->isDictionary()) {
      const platform::Value& ret = (*response)["ret"];
      if (ret.isInteger()) {
        result->setError(std::to_string(ret.asInteger()));
      } else if (auto text = ret.toString()) {
        result->setError(*text);
      }
      result->setErrorDescription((*response)["msg"].toString());
    }
  } else {
    result->setError("-5");
    result->setErrorDescription("unknown error");
  }
  return QQApiMessage::messageWithObject_andType(result, QQApiMessageTypeSendMessageToQQResponse);
}

}  // namespace orvik::qq
