#include "bridges/wechat/wx_api.h"

#include <mutex>

#include "bridges/wechat/app_communicate.h"
#include "bridges/wechat/app_communicate_data.h"
#include "bridges/wechat/get_message_from_wx_req.h"
#include "bridges/wechat/launch_from_wx_req.h"
#include "bridges/wechat/mm_api_register.h"
#include "bridges/wechat/number_text.h"
#include "bridges/wechat/pay_req.h"
#include "bridges/wechat/pay_resp.h"
#include "bridges/wechat/send_auth_req.h"
#include "bridges/wechat/send_auth_resp.h"
#include "bridges/wechat/send_message_to_wx_resp.h"
#include "bridges/wechat/show_message_from_wx_req.h"
#include "bridges/wechat/url_argument.h"
#include "bridges/wechat/wechat_api_util.h"
#include "platform/device/app_context.h"
#include "platform/foundation/text.h"
#include "platform/runtime/trace.h"

namespace orvik::wechat {
namespace {

using url_argument::ov_stringByEscapingForURLArgument;

// The bridge's own failure codes for authorisation results.
constexpr int32_t kAuthWithoutCode = -1;
// -1 marks a URL with no code and -4 a code of "authdeny"; any other code is success 0.
constexpr int32_t kAuthDenied = -4;

// The registration of one app process.
struct FacadeState {
  std::mutex mu;
  Text appID;                // guarded by mu
  Text conversationAccount;  // guarded by mu
};

// Looked up from the current app context on each call, so a different context sees its own id and
// account.
std::shared_ptr<FacadeState> State() { return platform::AppContext::Current()->get<FacadeState>(); }

Text AppID() {
  auto state = State();
  std::lock_guard lock(state->mu);
  // Returned as a copy under the lock, so no caller holds a reference into shared state.
  return state->appID;
}

Text ConversationAccount() {
  auto state = State();
  std::lock_guard lock(state->mu);
  return state->conversationAccount;
}

void SetConversationAccount(Text account) {
  auto state = State();
  std::lock_guard lock(state->mu);
  state->conversationAccount = std::move(account);
}

std::string Escaped(const Text& text) {
  // An absent text escapes to empty, so "&state=" still appears with no value.
  return text ? ov_stringByEscapingForURLArgument(*text) : std::string();
}

bool Filled(const Text& text) { return text && !text->empty(); }

// The query of a URL text as NSURL reads it: after the first "?", up to "#".
std::string_view QueryOf(std::string_view url) {
  size_t question = url.find('?');
  if (question == std::string_view::npos) return {};
  std::string_view query = url.substr(question + 1);
  return query.substr(0, query.find('#'));
}

Text Param(const platform::Dictionary& params, std::string_view key) {
  // Values are raw query texts; nothing here percent-decodes them.
  return params.get(key).toString();
}

void DeliverReq(WXApiDelegate* delegate, const std::shared_ptr<BaseReq>& req) {
  // When the delegate declines, neither the trace nor the delegate is called.
  if (!delegate->respondsToOnReq()) return;
  platform::TraceCallback("onReq:");
  delegate->onReq(req);
}

void DeliverResp(WXApiDelegate* delegate, const std::shared_ptr<BaseResp>& resp) {
  if (!delegate->respondsToOnResp()) return;
  platform::TraceCallback("onResp:");
  delegate->onResp(resp);
}

// Stores a packed record under the registered id; the URL to open, or absent.
Text StoreRecord(const std::shared_ptr<AppCommunicateData>& record, bool packed,
                 const char* path) {
  // Nothing is stored when packing failed.
  if (!packed) return std::nullopt;
  Text appID = AppID();
  if (!AppCommunicate::setAppCommunicateData_forAppID(record, appID)) return std::nullopt;
  // Cleared only after a successful store, so the account goes back in exactly this record.
  SetConversationAccount(std::nullopt);
  return WeChatApiUtil::getWeChatUrl_extraUrl(appID, std::string(path));
}

}  // namespace

bool WXApi::registerApp(const Text& appid) { return registerApp_withDescription(appid, std::nullopt); }

bool WXApi::registerApp_withDescription(const Text& appid, const Text& appdesc) {
  // A null id returns false before the state is touched, so an earlier registration is kept.
  if (!appid) return false;
  {
    auto state = State();
    std::lock_guard lock(state->mu);
    // Stored before the registry call, so the id is kept even when that call fails.
    state->appID = appid;
  }
  return MMApiRegister::registerApp_withDescription(appid, appdesc);
}

Text WXApi::registeredAppID() { return AppID(); }

bool WXApi::isWXAppInstalled() {
  return WeChatApiUtil::isAppInstalledWithCatchException(WeChatApiUtil::getWeChatUrl(AppID()));
}

bool WXApi::isWXAppSupportApi() { return WeChatApiUtil::isWXAppSupportApi(); }

std::string WXApi::getWXAppInstallUrl() {
  return "https://itunes.apple.com/cn/app/id414478124?mt=8";
}

std::string WXApi::getApiVersion() { return kRecordSDKVersion; }

bool WXApi::openWXApp() {
  // Cleared even when no URL can be built.
  SetConversationAccount(std::nullopt);
  Text url = WeChatApiUtil::getWeChatUrl(AppID());
  if (!url) return false;
  return WeChatApiUtil::launchApp(url);
}

Text WXApi::packReq(const std::shared_ptr<BaseReq>& req) {
  auto record = std::make_shared<AppCommunicateData>();
  // The account from the last incoming record goes back with this one.
  record->setConversationAccount(ConversationAccount());
  bool packed = record->ReqToData(req);
  return StoreRecord(record, packed, "sendreq/?");
}

Text WXApi::packResp(const std::shared_ptr<BaseResp>& resp) {
  auto record = std::make_shared<AppCommunicateData>();
  record->setConversationAccount(ConversationAccount());
  record->setReturnFromApp(true);
  // A null response packs result 0.
  record->setResult(resp ? resp->errCode() : 0);
  bool packed = record->RespToData(resp);
  return StoreRecord(record, packed, "sendresp/?");
}

bool WXApi::sendReq(const std::shared_ptr<BaseReq>& req) {
  if (!req) return false;
  Text url = packReq(req);
  return url && WeChatApiUtil::launchApp(url);
}

bool WXApi::sendResp(const std::shared_ptr<BaseResp>& resp) {
  if (!resp) return false;
  Text url = packResp(resp);
  return url && WeChatApiUtil::launchApp(url);
}

bool WXApi::safeSendReq(const std::shared_ptr<BaseReq>& req) {
  // Only these two kinds have URL forms; any other type, or null, fails without opening WeChat.
  if (auto authReq = std::dynamic_pointer_cast<SendAuthReq>(req)) return auth(authReq);
  if (auto payReq = std::dynamic_pointer_cast<PayReq>(req)) return pay(payReq);
  return false;
}

bool WXApi::auth(const std::shared_ptr<SendAuthReq>& req) {
  if (!req) return false;
  Text url;
  // Below system 7, authorisation uses the record path instead.
  if (WeChatApiUtil::isiOS7plus()) {
    // The scope must be non-empty; an absent state is sent as empty.
    if (!Filled(req->scope())) return false;
    url = WeChatApiUtil::getWeChatUrl_extraUrl(
        AppID(), "auth/?scope=" + Escaped(req->scope()) + "&state=" + Escaped(req->state()));
    // Nothing is stored here, yet the account is still cleared once a URL exists.
    if (url) SetConversationAccount(std::nullopt);
  } else {
    url = packReq(req);
  }
  return url && WeChatApiUtil::launchApp(url);
}

bool WXApi::pay(const std::shared_ptr<PayReq>& req) {
  if (!req) return false;
  // All five texts must be present and non-empty; timeStamp is not checked and is sent as a
  // decimal number.
  if (!Filled(req->package()) || !Filled(req->partnerId()) || !Filled(req->prepayId()) ||
      !Filled(req->sign()) || !Filled(req->nonceStr())) {
    return false;
  }
  Text url = WeChatApiUtil::getWeChatUrl_extraUrl(
      AppID(), "pay/?nonceStr=" + Escaped(req->nonceStr()) + "&package=" +
                   Escaped(req->package()) + "&partnerId=" + Escaped(req->partnerId()) +
                   "&prepayId=" + Escaped(req->prepayId()) +
                   "&timeStamp=" + std::to_string(req->timeStamp()) +
                   "&sign=" + Escaped(req->sign()) + "&signType=SHA1");
  if (!url) return false;
  SetConversationAccount(std::nullopt);
  return WeChatApiUtil::launchApp(url);
}

platform::Dictionary WXApi::parseURLParams(std::string_view query) {
  platform::Dictionary params;
  size_t start = 0;
  // Uses <= so the piece after the last "&" is visited; "a=1&b" sets a to "1" and skips "b", and
  // an empty query yields nothing.
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    std::string_view piece = query.substr(start, end - start);
    size_t equals = piece.find('=');
    if (equals != std::string_view::npos) {
      std::string_view key = piece.substr(0, equals);
      std::string_view value = piece.substr(equals + 1);
      // Text after a second "=" is dropped: "k=a=b" sets k to "a".
      value = value.substr(0, value.find('='));
      params.set(std::string(key), std::string(value));
    }
    start = end + 1;
  }
  return params;
}

bool WXApi::handleAuthOpenUrl_delegate(const platform::URL& url, WXApiDelegate* delegate) {
  platform::Dictionary params = parseURLParams(QueryOf(url.absoluteString()));
  auto resp = std::make_shared<SendAuthResp>();
  Text code = Param(params, "code");
  // The error is chosen from the code alone; reason, state, lang and country are copied whenever
  // present, even on failure.
  if (!code) {
    resp->setErrCode(kAuthWithoutCode);
  } else if (*code == "authdeny") {
    resp->setErrCode(kAuthDenied);
  } else {
    resp->setErrCode(0);
    resp->setCode(code);
  }
  if (Text reason = Param(params, "reason")) resp->setErrStr(reason);
  if (Text state = Param(params, "state")) resp->setState(state);
  if (Text lang = Param(params, "lang")) resp->setLang(lang);
  if (Text country = Param(params, "country")) resp->setCountry(country);
  DeliverResp(delegate, resp);
  return true;
}

bool WXApi::handlePayOpenUrl_delegate(const platform::URL& url, WXApiDelegate* delegate) {
  platform::Dictionary params = parseURLParams(QueryOf(url.absoluteString()));
  auto resp = std::make_shared<PayResp>();
  // Unlike the auth path, returnKey and notifyStr are set even when absent.
  resp->setReturnKey(Param(params, "returnKey"));
  resp->setErrCode(Int32Value(params.get("ret")));
  resp->setErrStr(Param(params, "notifyStr"));
  DeliverResp(delegate, resp);
  return true;
}

bool WXApi::handleOpenURL_delegate(const platform::URL& url, WXApiDelegate* delegate) {
  // A null delegate returns false before the id or the stored record is read.
  if (!delegate) return false;
  Text appID = AppID();
  if (!appID) return false;
  const std::string& text = url.absoluteString();

  // The oauth and pay prefixes are tested before the general scheme test, which would also accept
  // them.
  if (platform::StartsWith(text, *appID + "://oauth")) {
    return handleAuthOpenUrl_delegate(url, delegate);
  }
  std::string payPrefix = *appID + "://pay/";
  // The length test sends a bare "<id>://pay/" to the record path.
  if (platform::StartsWith(text, payPrefix) && text.size() > payPrefix.size()) {
    return handlePayOpenUrl_delegate(url, delegate);
  }
  if (!WeChatApiUtil::isAppOpenUrl_appID(text, appID)) return false;

  std::shared_ptr<AppCommunicateData> record = AppCommunicate::appCommunicateDataForAppID(appID);
  if (!record) return false;
  // Kept, so the next packed record sends it back.
  SetConversationAccount(record->conversationAccount());

  switch (record->command()) {
    case command::kMediaMessage: {
      auto req = std::dynamic_pointer_cast<ShowMessageFromWXReq>(record->DataToReq());
      // A record that does not decode to the expected type counts as not handled.
      if (!req) return false;
      DeliverReq(delegate, req);
      return true;
    }
    case command::kGetMessageRequest: {
      auto req = std::dynamic_pointer_cast<GetMessageFromWXReq>(record->DataToReq());
      if (!req) return false;
      DeliverReq(delegate, req);
      return true;
    }
    // Both commands decode to the same answer type.
    case command::kSendMessageResponseWithLanguage:
    case command::kSendMessageResponse: {
      auto resp = std::dynamic_pointer_cast<SendMessageToWXResp>(record->DataToResp());
      if (!resp) return false;
      DeliverResp(delegate, resp);
      return true;
    }
    case command::kAuthResponse: {
      auto resp = std::dynamic_pointer_cast<SendAuthResp>(record->DataToResp());
      if (!resp) return false;
      DeliverResp(delegate, resp);
      return true;
    }
    case command::kLaunchRequest: {
      auto req = std::dynamic_pointer_cast<LaunchFromWXReq>(record->DataToReq());
      if (!req) return false;
      DeliverReq(delegate, req);
      return true;
    }
    default:
      // An unknown command counts as handled without calling the delegate.
      return true;
  }
}

}  // namespace orvik::wechat
