#include "bridges/wechat/wx_api.h"

#include <filesystem>
#include <fstream>

#include "bridges/wechat/app_communicate.h"
#include "bridges/wechat/get_message_from_wx_req.h"
#include "bridges/wechat/mm_api_register.h"
#include "bridges/wechat/pay_req.h"
#include "bridges/wechat/pay_resp.h"
#include "bridges/wechat/send_auth_req.h"
#include "bridges/wechat/send_auth_resp.h"
#include "bridges/wechat/send_message_to_wx_req.h"
#include "bridges/wechat/send_message_to_wx_resp.h"
#include "bridges/wechat/show_message_from_wx_req.h"
#include "bridges/wechat/wechat_api_util.h"
#include "bridges/wechat/wx_webpage_object.h"
#include "wechat_fixture.h"

namespace orvik::wechat::testing {
namespace {

using platform::Data;
using platform::Dictionary;
using platform::Value;

// Parses test URLs and marks the test failed, showing the text, if a URL does not parse.
platform::URL Url(const std::string& text) {
  auto url = platform::URL::Parse(text);
  EXPECT_TRUE(url.has_value()) << text;
  return *url;
}

// A scene-1 webpage share with no thumbnail.
std::shared_ptr<SendMessageToWXReq> PageShare() {
  auto page = WXWebpageObject::object();
  page->setWebpageUrl(std::string("https://example.org/"));
  auto message = WXMediaMessage::message();
  message->setTitle(std::string("page"));
  message->setMediaObject(page);
  auto req = std::make_shared<SendMessageToWXReq>();
  req->setMessage(message);
  req->setScene(1);
  return req;
}

// Installs an app that takes "weixin" and "wechat" URLs and does nothing with
// them, so that the bridge's opens succeed.
void InstallSilentWeChat(platform::Device& device) {
  // The handler accepts every URL, so the bridge's opens report success without anything reading
  // the records.
  auto app = device.installApp(platform::TestDevice::AppInfo("com.tencent.xin", {"weixin", "wechat"}));
  ASSERT_TRUE(app.ok());
  (*app)->setOpenURLHandler([](const std::string&, const std::string&) { return true; });
}

class WXApiTest : public WeChatTest {
 protected:
  void registerApp() { ASSERT_TRUE(WXApi::registerApp(std::string(kAppID))); }
  // Wraps the record under this app's id on the general pasteboard, where the 8.0 fetch looks for
  // it.
  void putRecord(const Dictionary& record) {
    PutPlist(platform::Pasteboard::generalPasteboard(), Dictionary{{kAppID, record}});
  }
  RecordingDelegate delegate_;
};

// ---- Registration -------------------------------------------------------------

TEST_F(WXApiTest, RegistrationEntryKeepsFirstLaunchTimeAcrossLaunches) {
  // The first launch time is seconds as uint32 decimal text, captured before the first
  // registration.
  const std::string start = std::to_string(static_cast<uint32_t>(device_.clock().now()));
  // A missing app id is refused and leaves no registered id.
  EXPECT_FALSE(WXApi::registerApp(std::nullopt));
  EXPECT_FALSE(WXApi::registeredAppID().has_value());
  registerApp();
  // An hour passes and the process ends before the second registration. The entry must keep the
  // first launch time and update only "laststLaunchTime", a key spelled this way in the entry.
  device_.clock().advance(3600);
  app_->endProcess();
  ASSERT_TRUE(WXApi::registerApp_withDescription(std::string(kAppID), std::string("社区")));

  auto pasteboard = platform::Pasteboard::pasteboardWithName_create("wechat_register", false);
  ASSERT_NE(pasteboard, nullptr);
  EXPECT_TRUE(pasteboard->isPersistent());
  auto all = PasteboardPlist(pasteboard);
  ASSERT_TRUE(all.has_value());
  const Value& entry = (*all)[kAppID];
  EXPECT_EQ(entry["firstLaunchTime"], Value(start));
  EXPECT_EQ(entry["laststLaunchTime"],
            Value(std::to_string(static_cast<uint32_t>(device_.clock().now()))));
  EXPECT_EQ(entry["appID"], Value(kAppID));
  EXPECT_EQ(entry["appIdentifier"], Value(kBundleID));
  EXPECT_EQ(entry["appName"], Value("Orvik"));
  EXPECT_EQ(entry["appDescriptionSDK"], Value("社区"));
  EXPECT_FALSE(entry.asDictionary().contains("appIcon"));  // no bundle directory
}

TEST_F(WXApiTest, RegistrationKeepsOtherAppsAndSkipsOversizedDescription) {
  PutPlist(Named("wechat_register"), Dictionary{{"wxother", Dictionary{{"appID", "wxother"}}}});
  // A 1025-character description is left out of the entry, yet the registration still succeeds and
  // another app's entry is kept.
  ASSERT_TRUE(WXApi::registerApp_withDescription(std::string(kAppID), std::string(1025, 'd')));
  auto all = PasteboardPlist(Named("wechat_register"));
  ASSERT_TRUE(all.has_value());
  EXPECT_TRUE(all->asDictionary().contains("wxother"));
  EXPECT_FALSE((*all)[kAppID].asDictionary().contains("appDescriptionSDK"));
}

TEST_F(WXApiTest, CorruptRegistrationPasteboardStartsAFreshDictionary) {
  // Content that does not parse is replaced by a fresh dictionary holding only this app.
  ASSERT_TRUE(Named("wechat_register")
                  ->setData_forPasteboardType(platform::DataFromString("junk"), "content")
                  .ok());
  registerApp();
  auto all = PasteboardPlist(Named("wechat_register"));
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->asDictionary().keys(), std::vector<std::string>{kAppID});
}

// Installs a bundle on disk with the icon information and files, registers
// and returns the icon bytes (as text) that went into the entry.
std::optional<std::string> RegisteredIcon(const Dictionary& iconInfo,
                                          const std::vector<std::string>& files, double scale) {
  // Each call builds its own device with the given screen scale and a bundle whose Info.plist
  // carries the icon keys.
  platform::TestDevice device;
  EXPECT_TRUE(device.device().setScreen({320, 568, scale}).ok());
  std::filesystem::path dir = device.device().directory() / "bundle";
  std::filesystem::create_directories(dir);
  Dictionary info = platform::TestDevice::AppInfo(kBundleID, {kAppID});
  for (const auto& [key, value] : iconInfo) info.set(key, value);
  auto plist = platform::WritePropertyList(info, platform::PropertyListFormat::kXML);
  std::ofstream(dir / "Info.plist", std::ios::binary)
      .write(reinterpret_cast<const char*>(plist->data()), plist->size());
  // Each file holds its own name as text, so the icon bytes in the entry show which file was
  // chosen.
  for (const auto& name : files) std::ofstream(dir / name) << name;
  device.installApp(dir);
  EXPECT_TRUE(WXApi::registerApp(std::string(kAppID)));
  auto all = PasteboardPlist(Named("wechat_register"));
  const Value& icon = (*all)[kAppID]["appIcon"];
  // No appIcon data in the entry gives nullopt.
  if (!icon.isData()) return std::nullopt;
  return platform::StringFromData(icon.asData());
}

TEST(RegistrationIconTest, IconFileFollowsTheInformationDictionaryAndScreen) {
  struct Case {
    const char* name;
    Dictionary info;
    std::vector<std::string> files;
    double scale;
    std::optional<std::string> icon;
  } cases[] = {
      {"2x screen takes the first @2x name",
       {{"CFBundleIconFiles", platform::Array{"a.png", "a@2x.png", "b@2x.png"}}},
       {"a.png", "a@2x.png", "b@2x.png"}, 2, "a@2x.png"},
      {"1x screen takes the first plain name",
       {{"CFBundleIconFiles", platform::Array{"a@2x.png", "a.png"}}},
       {"a.png", "a@2x.png"}, 1, "a.png"},
      {"no qualifying name takes the last",
       {{"CFBundleIconFiles", platform::Array{"a.png", "b.png"}}},
       {"a.png", "b.png"}, 2, "b.png"},
      {"empty list falls back to the default",
       {{"CFBundleIconFiles", platform::Array{}}}, {"Icon@2x.png"}, 2, "Icon@2x.png"},
      {"1x default", {}, {"Icon.png", "Icon@2x.png"}, 1, "Icon.png"},
      {"single icon file key", {{"CFBundleIconFile", "single.png"}}, {"single.png"}, 1,
       "single.png"},
      {"missing file falls back to Icon.png", {{"CFBundleIconFile", "gone.png"}}, {"Icon.png"}, 1,
       "Icon.png"},
      {"nothing readable omits the icon", {{"CFBundleIconFile", "gone.png"}}, {}, 1,
       std::nullopt},
      {"a name leading out of the bundle is not followed",
       {{"CFBundleIconFile", "../device.plist"}}, {}, 1, std::nullopt},
  };
  // Each case builds a new device and bundle, and the trace names the case that fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RegisteredIcon(c.info, c.files, c.scale), c.icon);
  }
}

// ---- Sending --------------------------------------------------------------------

TEST_F(WXApiTest, ShareBeforeRegistrationFailsAndLeavesNothing) {
  // WeChat is installed but nothing is registered: sendReq and openWXApp both fail, nothing is
  // stored and no URL is opened.
  InstallSilentWeChat(device_.device());
  EXPECT_FALSE(WXApi::sendReq(PageShare()));
  EXPECT_FALSE(WXApi::openWXApp());
  EXPECT_EQ(platform::Pasteboard::generalPasteboard()->dataForPasteboardType("content"),
            std::nullopt);
  EXPECT_TRUE(openedURLs().empty());
}

TEST_F(WXApiTest, ShareStoresTheRecordAndOpensWeChat) {
  InstallSilentWeChat(device_.device());
  registerApp();
  EXPECT_TRUE(WXApi::isWXAppInstalled());
  EXPECT_TRUE(WXApi::isWXAppSupportApi());
  ASSERT_TRUE(WXApi::sendReq(PageShare()));
  // The open carries no arguments after "?"; the content travels in the record.
  EXPECT_EQ(openedURLs(), std::vector<std::string>{"weixin://app/wx0123456789abcdef/sendreq/?"});
  auto stored = PasteboardPlist(platform::Pasteboard::generalPasteboard());
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ((*stored)[kAppID]["command"], Value("1010"));
  EXPECT_EQ((*stored)[kAppID]["scene"], Value("1"));
}

TEST_F(WXApiTest, ShareWithoutWeChatStoresButReportsFailure) {
  registerApp();
  EXPECT_FALSE(WXApi::isWXAppInstalled());
  // With no WeChat the open fails, so sendReq reports false.
  EXPECT_FALSE(WXApi::sendReq(PageShare()));
  // The SDK version is empty without WeChat, but "1.0" when it is installed (see the version
  // test).
  EXPECT_EQ(WeChatApiUtil::getSDKVersion(), "");
}

TEST_F(WXApiTest, ShareOverALimitLeavesNothingAndOpensNothing) {
  InstallSilentWeChat(device_.device());
  registerApp();
  auto req = PageShare();
  // A 513-character title makes the whole send fail before anything is stored or opened.
  req->message()->setTitle(std::string(513, 't'));
  EXPECT_FALSE(WXApi::sendReq(req));
  EXPECT_EQ(platform::Pasteboard::generalPasteboard()->dataForPasteboardType("content"),
            std::nullopt);
  EXPECT_TRUE(openedURLs().empty());
}

TEST_F(WXApiTest, ConversationAccountGoesBackOnceInTheNextRecord) {
  InstallSilentWeChat(device_.device());
  registerApp();
  // An incoming record with command 2000 carries an account. The first share after it carries that
  // account back, and the second does not.
  putRecord(Dictionary{{"command", "2000"}, {"account", "acct-1"}});
  ASSERT_TRUE(WXApi::handleOpenURL_delegate(Url(std::string(kAppID) + "://platformId=wechat"),
                                            &delegate_));
  ASSERT_TRUE(WXApi::sendReq(PageShare()));
  auto first = PasteboardPlist(platform::Pasteboard::generalPasteboard());
  EXPECT_EQ((*first)[kAppID]["account"], Value("acct-1"));
  ASSERT_TRUE(WXApi::sendReq(PageShare()));
  auto second = PasteboardPlist(platform::Pasteboard::generalPasteboard());
  EXPECT_FALSE((*second)[kAppID].asDictionary().contains("account"));
}

TEST_F(WXApiTest, ResponseRecordCarriesErrCodeAndReturnFlag) {
  InstallSilentWeChat(device_.device());
  registerApp();
  auto resp = std::make_shared<SendMessageToWXResp>();
  // Code -3 travels as result "-3". returnFromApp is "1" here, against "0" in a request record
  // (see the plistlib check), and the URL path is sendresp.
  resp->setErrCode(-3);
  ASSERT_TRUE(WXApi::sendResp(resp));
  EXPECT_EQ(openedURLs().back(), "weixin://app/wx0123456789abcdef/sendresp/?");
  auto stored = PasteboardPlist(platform::Pasteboard::generalPasteboard());
  EXPECT_EQ((*stored)[kAppID]["result"], Value("-3"));
  EXPECT_EQ((*stored)[kAppID]["returnFromApp"], Value("1"));
}

TEST_F(WXApiTest, PaymentOnlyThroughItsUrl) {
  // Read what WeChat receives: the trace hides the signature.
  auto wechat =
      device_.device().installApp(platform::TestDevice::AppInfo("com.tencent.xin", {"weixin", "wechat"}));
  ASSERT_TRUE(wechat.ok());
  // Captured by reference, so it collects the URLs this WeChat handler is given.
  std::vector<std::string> received;
  (*wechat)->setOpenURLHandler([&](const std::string& url, const std::string&) {
    received.push_back(url);
    return true;
  });
  registerApp();
  auto pay = std::make_shared<PayReq>();
  pay->setPartnerId(std::string("p"));
  pay->setPrepayId(std::string("pre"));
  pay->setNonceStr(std::string("n n"));
  pay->setTimeStamp(1700000000);
  pay->setPackage(std::string("Sign=WXPay"));
  pay->setSign(std::string("a/b"));
  // sendReq refuses a payment; only safeSendReq sends it, as URL query. Values are escaped ("n n"
  // to n%20n, "=" to %3D, "/" to %2F), the keys come in this fixed order, and signType=SHA1 is
  // appended.
  EXPECT_FALSE(WXApi::sendReq(pay));
  ASSERT_TRUE(WXApi::safeSendReq(pay));
  device_.runUntilIdle();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received.back(),
            "weixin://app/wx0123456789abcdef/pay/?nonceStr=n%20n&package=Sign%3DWXPay"
            "&partnerId=p&prepayId=pre&timeStamp=1700000000&sign=a%2Fb&signType=SHA1");
  // The device's trace of opened URLs must not contain the signature.
  EXPECT_EQ(openedURLs().back().find("a%2Fb"), std::string::npos) << "the signature is not traced";
  // An empty signature is refused, and safeSendReq also refuses a page share.
  pay->setSign(std::string());
  EXPECT_FALSE(WXApi::safeSendReq(pay));
  EXPECT_FALSE(WXApi::safeSendReq(PageShare()));
}

TEST_F(WXApiTest, AuthorisationFrom7UsesTheUrlAndSendReqTheRecord) {
  InstallSilentWeChat(device_.device());
  registerApp();
  auto auth = std::make_shared<SendAuthReq>();
  auth->setScope(std::string("snsapi_userinfo"));
  // On 8.0 safeSendReq sends authorisation as URL query, with an empty state when none is set.
  // sendReq stores it as a record with command "1030".
  ASSERT_TRUE(WXApi::safeSendReq(auth));
  EXPECT_EQ(openedURLs().back(),
            "weixin://app/wx0123456789abcdef/auth/?scope=snsapi_userinfo&state=");
  ASSERT_TRUE(WXApi::sendReq(auth));
  EXPECT_EQ(openedURLs().back(), "weixin://app/wx0123456789abcdef/sendreq/?");
  auto stored = PasteboardPlist(platform::Pasteboard::generalPasteboard());
  EXPECT_EQ((*stored)[kAppID]["command"], Value("1030"));
  auth->setScope(std::string());
  // An empty scope is refused.
  EXPECT_FALSE(WXApi::safeSendReq(auth));
}

class WXApiBefore7Test : public WeChatTest {
 protected:
  WXApiBefore7Test() : WeChatTest("6.1") {}
};

TEST_F(WXApiBefore7Test, AuthorisationBefore7TravelsAsARecord) {
  InstallSilentWeChat(device_.device());
  ASSERT_TRUE(WXApi::registerApp(std::string(kAppID)));
  auto auth = std::make_shared<SendAuthReq>();
  auth->setScope(std::string("snsapi_userinfo"));
  auth->setState(std::string("s"));
  // On 6.1 safeSendReq sends authorisation as a record in "wechat_data", state included, and opens
  // the plain sendreq URL.
  ASSERT_TRUE(WXApi::safeSendReq(auth));
  EXPECT_EQ(openedURLs().back(), "weixin://app/wx0123456789abcdef/sendreq/?");
  auto stored = PasteboardPlist(Named("wechat_data"));
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ((*stored)[kAppID]["command"], Value("1030"));
  EXPECT_EQ((*stored)[kAppID]["state"], Value("s"));
}

// ---- Handling URLs ---------------------------------------------------------------

TEST_F(WXApiTest, NullDelegateReadsAndConsumesNothing) {
  registerApp();
  putRecord(Dictionary{{"command", "2020"}, {"result", "0"}});
  // With a null delegate the call returns false without reading, so the record is still there to
  // fetch.
  EXPECT_FALSE(WXApi::handleOpenURL_delegate(Url(std::string(kAppID) + "://x"), nullptr));
  EXPECT_NE(AppCommunicate::appCommunicateDataForAppID(kAppID), nullptr);
}

TEST_F(WXApiTest, AuthorisationResults) {
  registerApp();
  // "authdeny" gives -4 and a missing code gives -1. "code=a=b" cuts the value at the second "=",
  // giving "a". A reason becomes errStr, and the bare "bare" parameter is ignored.
  struct Case {
    const char* query;
    int32_t errCode;
    std::optional<std::string> code, state, errStr;
  } cases[] = {
      {"code=authdeny&state=s", -4, std::nullopt, "s", std::nullopt},
      {"state=s", -1, std::nullopt, "s", std::nullopt},
      {"code=a=b&state=x", 0, "a", "x", std::nullopt},
      {"code=c&reason=r&lang=en&country=US&bare", 0, "c", std::nullopt, "r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    RecordingDelegate delegate;
    ASSERT_TRUE(WXApi::handleOpenURL_delegate(Url(std::string(kAppID) + "://oauth?" + c.query),
                                              &delegate));
    ASSERT_EQ(delegate.resps.size(), 1u);
    auto resp = std::dynamic_pointer_cast<SendAuthResp>(delegate.resps[0]);
    ASSERT_NE(resp, nullptr);
    EXPECT_EQ(resp->errCode(), c.errCode);
    EXPECT_EQ(resp->code(), c.code);
    EXPECT_EQ(resp->state(), c.state);
    EXPECT_EQ(resp->errStr(), c.errStr);
  }
}

TEST_F(WXApiTest, PaymentResultAndTheBarePayUrl) {
  registerApp();
  // ret becomes the error code, notifyStr becomes errStr and returnKey is kept.
  ASSERT_TRUE(WXApi::handleOpenURL_delegate(
      Url(std::string(kAppID) + "://pay/?returnKey=k&ret=-2&notifyStr=n"), &delegate_));
  auto pay = std::dynamic_pointer_cast<PayResp>(delegate_.resps.at(0));
  ASSERT_NE(pay, nullptr);
  EXPECT_EQ(pay->errCode(), -2);
  EXPECT_EQ(pay->returnKey(), std::string("k"));
  EXPECT_EQ(pay->errStr(), std::string("n"));

  // Exactly "<id>://pay/" is no payment result: it takes the record path.
  putRecord(Dictionary{{"command", "2020"}, {"result", "0"}});
  RecordingDelegate delegate;
  ASSERT_TRUE(WXApi::handleOpenURL_delegate(Url(std::string(kAppID) + "://pay/"), &delegate));
  ASSERT_EQ(delegate.resps.size(), 1u);
  EXPECT_NE(std::dynamic_pointer_cast<SendMessageToWXResp>(delegate.resps[0]), nullptr);
}

TEST_F(WXApiTest, RecordsByCommand) {
  registerApp();
  // A 2020, 2010 or 2030 record gives one response, and a 2000, 2040 or objectType-7 1010 record
  // gives one request. A 1010 record with objectType 5 returns false with no callback, while 1020
  // and a record with no command return true with none.
  struct Case {
    Dictionary record;
    bool result;
    size_t reqs, resps;
  } cases[] = {
      {{{"command", "2020"}, {"result", "0"}}, true, 0, 1},
      {{{"command", "2010"}, {"result", "-2"}}, true, 0, 1},
      {{{"command", "2030"}, {"result", "0"}}, true, 0, 1},
      {{{"command", "2000"}}, true, 1, 0},
      {{{"command", "2040"}}, true, 1, 0},
      {{{"command", "1010"}, {"objectType", "7"}, {"extInfo", "e"}}, true, 1, 0},
      {{{"command", "1010"}, {"objectType", "5"}, {"mediaUrl", "u"}}, false, 0, 0},
      {{{"command", "1020"}, {"title", "t"}}, true, 0, 0},
      {{{"result", "0"}}, true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Value(c.record).debugString());
    putRecord(c.record);
    RecordingDelegate delegate;
    EXPECT_EQ(WXApi::handleOpenURL_delegate(Url(std::string(kAppID) + "://platformId=wechat"),
                                            &delegate),
              c.result);
    EXPECT_EQ(delegate.reqs.size(), c.reqs);
    EXPECT_EQ(delegate.resps.size(), c.resps);
    // Whatever the command, the record is gone afterwards.
    EXPECT_EQ(AppCommunicate::appCommunicateDataForAppID(kAppID), nullptr);
  }
}

TEST_F(WXApiTest, ForeignOrMissingRecordsAreNotHandled) {
  registerApp();
  // Another scheme, a missing record and bytes that are no property list are all refused, and the
  // delegate hears nothing.
  EXPECT_FALSE(WXApi::handleOpenURL_delegate(Url("wb123://response"), &delegate_));
  EXPECT_FALSE(WXApi::handleOpenURL_delegate(Url(std::string(kAppID) + "://x"), &delegate_));
  ASSERT_TRUE(platform::Pasteboard::generalPasteboard()
                  ->setData_forPasteboardType(Data{0xFF, 0x00, 0x12}, "content")
                  .ok());
  EXPECT_FALSE(WXApi::handleOpenURL_delegate(Url(std::string(kAppID) + "://x"), &delegate_));
  EXPECT_TRUE(delegate_.reqs.empty());
  EXPECT_TRUE(delegate_.resps.empty());
}

TEST_F(WXApiTest, UnregisteredFacadeRecognisesNothing) {
  putRecord(Dictionary{{"command", "2020"}, {"result", "0"}});
  // Unregistered, the facade ignores both an oauth query and a waiting record.
  EXPECT_FALSE(WXApi::handleOpenURL_delegate(Url(std::string(kAppID) + "://oauth?code=c"),
                                             &delegate_));
  EXPECT_FALSE(WXApi::handleOpenURL_delegate(Url(std::string(kAppID) + "://x"), &delegate_));
  EXPECT_TRUE(delegate_.resps.empty());
}

TEST_F(WXApiTest, CallbacksOnlyToOperationsTheDelegateTakes) {
  struct RespOnly : RecordingDelegate {
    // This delegate reports that it takes no requests. A 2000 record is still handled and returns
    // true, but onReq is neither called nor traced, while the response below is delivered and
    // traced as "onResp:".
    bool respondsToOnReq() const override { return false; }
  } delegate;
  registerApp();
  putRecord(Dictionary{{"command", "2000"}});
  EXPECT_TRUE(WXApi::handleOpenURL_delegate(Url(std::string(kAppID) + "://x"), &delegate));
  EXPECT_TRUE(delegate.reqs.empty());
  EXPECT_TRUE(device_.events("callback").empty());
  putRecord(Dictionary{{"command", "2020"}, {"result", "0"}});
  EXPECT_TRUE(WXApi::handleOpenURL_delegate(Url(std::string(kAppID) + "://x"), &delegate));
  ASSERT_EQ(device_.events("callback").size(), 1u);
  EXPECT_EQ(device_.events("callback")[0].fields.get("name"), Value("onResp:"));
}

TEST(WXApiQueryTest, ParseURLParams) {
  // A later duplicate wins (a=2), a key without "=" is dropped, a value is cut at a second "=",
  // percent escapes stay undecoded and an empty key is kept.
  Dictionary params = WXApi::parseURLParams("a=1&b&c=x=y&a=2&d=%41&=e");
  EXPECT_EQ(params, (Dictionary{{"a", "2"}, {"c", "x"}, {"d", "%41"}, {"", "e"}}));
  EXPECT_TRUE(WXApi::parseURLParams("").empty());
}

TEST_F(WXApiTest, SdkVersionFromWeChatsInformationPasteboard) {
  InstallSilentWeChat(device_.device());
  // The API version is fixed. The SDK version is "1.0" while the information pasteboard is absent,
  // then comes from its "version" entry; the pasteboard name is spelled "infomation".
  EXPECT_EQ(WXApi::getApiVersion(), "1.4.3");
  EXPECT_EQ(WeChatApiUtil::getSDKVersion(), "1.0");
  PutPlist(Named("wechat_sdk_infomation"), Dictionary{{"version", "1.5"}});
  EXPECT_EQ(WeChatApiUtil::getSDKVersion(), "1.5");
  EXPECT_EQ(WXApi::getWXAppInstallUrl().find("/cn/app/id414478124?mt=8") != std::string::npos,
            true);
}

TEST_F(WXApiTest, WeChatUrlsFollowTheRegisteredId) {
  // Without an app id there is no URL. Other arguments follow a "/" only when non-empty, and the
  // open-URL check matches the scheme exactly, so "wx12" is not taken for "wx1".
  EXPECT_EQ(WeChatApiUtil::getWeChatUrl(std::nullopt), std::nullopt);
  EXPECT_EQ(WeChatApiUtil::getAppUrlWithPlatformId(std::string("wx1")),
            std::string("wx1://platformId=wechat"));
  EXPECT_EQ(WeChatApiUtil::getAppUrlWithPlatformId_withOtherArgs(std::string("wx1"),
                                                                  std::string("more")),
            std::string("wx1://platformId=wechat/more"));
  EXPECT_EQ(WeChatApiUtil::getAppUrlWithPlatformId_withOtherArgs(std::string("wx1"),
                                                                  std::string()),
            std::string("wx1://platformId=wechat"));
  EXPECT_TRUE(WeChatApiUtil::isAppOpenUrl_appID("wx1://anything", std::string("wx1")));
  EXPECT_FALSE(WeChatApiUtil::isAppOpenUrl_appID("wx12://anything", std::string("wx1")));
}

}  // namespace
}  // namespace orvik::wechat::testing
