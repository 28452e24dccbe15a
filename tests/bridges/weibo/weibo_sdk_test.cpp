// The facade on a simulated device: registration, sending through the
// transfer pasteboards, the install prompt, the fallback seam, and turning
// URLs opened in the app back into requests and responses.
#include "bridges/weibo/weibo_sdk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "bridges/weibo/install_weibo_app_alert.h"
#include "bridges/weibo/wb_authorize_request.h"
#include "bridges/weibo/wb_provide_message_for_weibo_request.h"
#include "bridges/weibo/wb_send_message_to_weibo_request.h"
#include "bridges/weibo/wb_send_message_to_weibo_response.h"
#include "bridges/weibo/wb_webpage_object.h"
#include "bridges/weibo/weibo_sdk_3rd_app.h"
#include "platform/device/atomic_file.h"
#include "platform/device/pasteboard.h"
#include "platform/device/test_device.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/ui/alert_view.h"

namespace orvik::weibo {
namespace {

using platform::Data;
using platform::Dictionary;
using platform::Value;

// Also used as the first argument of the facade's registerApp, and it must match the digits in the
// app's "wb" URL scheme installed in Start.
constexpr const char* kAppKey = "2045436852";
// After registration, the facade only takes URLs under this scheme as its own. The URL tests build
// their inputs by appending a host and query to it.
constexpr const char* kCallback = "wb2045436852://";

// Keeps every request and response the facade hands over, in order, so a test can check both the
// count and the concrete class.
class RecordingDelegate : public WeiboSDKDelegate {
 public:
  void didReceiveWeiboRequest(const std::shared_ptr<WBBaseRequest>& request) override {
    requests.push_back(request);
  }
  void didReceiveWeiboResponse(const std::shared_ptr<WBBaseResponse>& response) override {
    responses.push_back(response);
  }
  std::vector<std::shared_ptr<WBBaseRequest>> requests;
  std::vector<std::shared_ptr<WBBaseResponse>> responses;
};

// Stands in for the facade's built-in authorise and compose screens. Returning true tells the
// facade the screen was shown, so sendRequest reports success; each request is kept for the test
// to inspect.
class FakeScreens : public WeiboSDKFallbackScreens {
 public:
  bool showAuthorizeWebView(const std::shared_ptr<WBAuthorizeRequest>& request) override {
    authorizations.push_back(request);
    return true;
  }
  bool showComposer(const std::shared_ptr<WBSendMessageToWeiboRequest>& request) override {
    composed.push_back(request);
    return true;
  }
  std::vector<std::shared_ptr<WBAuthorizeRequest>> authorizations;
  std::vector<std::shared_ptr<WBSendMessageToWeiboRequest>> composed;
};

std::shared_ptr<WBMessageObject> TextMessage(const std::string& text) {
  auto message = WBMessageObject::message();
  message->setText(text);
  return message;
}

// Decodes one pasteboard value with the platform unarchiver. A decoding failure is recorded as a
// test failure. Any result whose root is not a dictionary comes back as an empty dictionary, so
// the get() comparisons that follow fail instead of crashing.
Dictionary Unarchived(const Value& value) {
  auto unarchived = platform::UnarchiveObjectWithData(value.asData());
  EXPECT_TRUE(unarchived.ok());
  return unarchived.ok() && unarchived->isDictionary() ? unarchived->asDictionary() : Dictionary{};
}

// Flattens the type keys of each item in item order. This gives the pasteboard's layout, such as
// {"transferObject", "userInfo", "app", "sdkVersion"}, as one comparable list.
std::vector<std::string> TypesOf(const std::vector<platform::PasteboardItem>& items) {
  std::vector<std::string> types;
  for (const auto& item : items) {
    for (const auto& [type, value] : item) types.push_back(type);
  }
  return types;
}

class WeiboSDKTest : public ::testing::Test {
 protected:
  // Every test starts on "8.0". Tests that need another version, or no Weibo app, call Start
  // again, which replaces the whole device.
  void SetUp() override { Start("8.0"); }

  // A fresh device with this app and, unless told otherwise, a stand-in
  // Weibo app that only records the URLs it is given.
  void Start(const std::string& systemVersion, bool withWeibo = true) {
    // Resetting first destroys the previous device before the next is constructed, rather than
    // after the new one is assigned.
    td_.reset();
    td_ = std::make_unique<platform::TestDevice>(
        platform::TestDevice::Options{.systemVersion = systemVersion});
    // Clears what earlier Start calls left behind, so loops over versions see only their own
    // iteration's URLs and deliveries.
    weiboURLs_.clear();
    delegate_.requests.clear();
    delegate_.responses.clear();
    if (withWeibo) {
      auto weibo = td_->device().installApp(platform::TestDevice::AppInfo(
          WeiboSDK::kWeiboBundleIdentifier, {"sinaweibo", "weibosdk", "weibosdk2.5"}));
      ASSERT_TRUE(weibo.ok());
      (*weibo)->setOpenURLHandler([this](const std::string& url, const std::string&) {
        weiboURLs_.push_back(url);
        return true;
      });
    }
    app_ = td_->installApp(
        platform::TestDevice::AppInfo("com.example.app", {"wb2045436852"}, "Example"));
    app_->setOpenURLHandler([this](const std::string& url, const std::string&) {
      return WeiboSDK::handleOpenURL_delegate(url, &delegate_);
    });
    // Debug mode is what makes the facade write the "log" events that Logs() and Logged() read.
    // One test turns it off to show that nothing is logged then.
    WeiboSDK::enableDebugMode(true);
  }

  std::vector<std::string> Logs() const {
    std::vector<std::string> lines;
    for (const auto& e : td_->events("log")) lines.push_back(e.fields.get("text").asString());
    return lines;
  }
  bool Logged(const std::string& line) const {
    auto lines = Logs();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  std::vector<std::string> OpenedURLs() const {
    std::vector<std::string> urls;
    for (const auto& e : td_->events("open-url")) urls.push_back(e.fields.get("url").asString());
    return urls;
  }

  // Where a transfer object of `kind` with `id` lives on this device.
  std::shared_ptr<platform::Pasteboard> Transfer(const std::string& kind, const std::string& id) {
    if (platform::VersionIntegerValue(td_->device().systemVersion()) >= 7) {
      return platform::Pasteboard::generalPasteboard();
    }
    return platform::Pasteboard::pasteboardWithName_create(
        "weibosdk_" + kind + "_" + platform::MD5Hex(id, true), false);
  }

  // Puts an object on its transfer pasteboard as Weibo would and opens this
  // app with it.
  void DeliverFromWeibo(WBDataTransferObject& object) {
    auto name = object.pasteboardName();
    ASSERT_TRUE(name);
    // Created if missing, because on a private-pasteboard version the named pasteboard for a new
    // object does not exist yet.
    auto pasteboard = WeiboSDK::pasteboardWithName_create(*name, true);
    ASSERT_TRUE(pasteboard);
    ASSERT_TRUE(pasteboard->setItems(object.transferObjectsForPasteboard()).ok());
    td_->device().openURL(*object.open3rdAppSchemeWithAppKey(kAppKey),
                          WeiboSDK::kWeiboBundleIdentifier);
    td_->runUntilIdle();
  }

  std::unique_ptr<platform::TestDevice> td_;
  std::shared_ptr<platform::Application> app_;
  RecordingDelegate delegate_;
  std::vector<std::string> weiboURLs_;
};

// Registering a key twice leaves one item typed with that key. A second key is put before it and
// becomes the key the facade reports as registered. An empty key is refused with a log line.
TEST_F(WeiboSDKTest, RegisteringKeepsOneRegistryItemPerAppKey) {
  ASSERT_TRUE(WeiboSDK::registerApp(kAppKey));
  ASSERT_TRUE(WeiboSDK::registerApp(kAppKey));
  auto registry = platform::Pasteboard::pasteboardWithName_create("weibosdk_registed_apps", false);
  ASSERT_TRUE(registry);
  // Stays on the device after the session, which lets the peer read it in a later run.
  EXPECT_TRUE(registry->isPersistent());
  auto items = registry->items();
  ASSERT_EQ(TypesOf(items), std::vector<std::string>{kAppKey});
  // Each registry item holds an archived dictionary describing the app, taken from the installed
  // bundle: the key, bundle ID and display name.
  Dictionary app = Unarchived(items[0].get(kAppKey));
  EXPECT_EQ(app.get("appKey"), Value(kAppKey));
  EXPECT_EQ(app.get("bundleID"), Value("com.example.app"));
  EXPECT_EQ(app.get("name"), Value("Example"));

  ASSERT_TRUE(WeiboSDK::registerApp("1111111111"));  // another app goes in front
  EXPECT_EQ(TypesOf(registry->items()), (std::vector<std::string>{"1111111111", kAppKey}));
  EXPECT_EQ(WeiboSDK::registeredAppKey(), "1111111111");

  // An absent key fails and leaves the registry as it is.
  EXPECT_FALSE(WeiboSDK::registerApp(std::nullopt));
  EXPECT_TRUE(Logged("WeiboSDK registerApp error : appKey不能为空"));
}

// Without a registered key the facade stops before any pasteboard write or URL open, and logs why.
TEST_F(WeiboSDKTest, SendingBeforeRegistrationTouchesNoPasteboard) {
  auto request = WBSendMessageToWeiboRequest::requestWithMessage(TextMessage("hello"));
  EXPECT_FALSE(WeiboSDK::sendRequest(request));
  EXPECT_TRUE(td_->events("pasteboard").empty());
  EXPECT_TRUE(OpenedURLs().empty());
  EXPECT_TRUE(
      Logged("WeiboSDK send WBSendMessageToWeiboRequest error : "
             "尚未注册第三方应用，请先调用 [WeiboSDK registerApp:] 方法注册"));
}

// A message carrying both an image and a media object fails validation before anything is written.
// clearEvents drops the pasteboard events that registration itself produced, so the emptiness
// checks below only see the send.
TEST_F(WeiboSDKTest, ARequestThatFailsValidationIsNeitherWrittenNorSent) {
  ASSERT_TRUE(WeiboSDK::registerApp(kAppKey));
  td_->clearEvents();
  auto message = TextMessage("hello");
  auto image = WBImageObject::object();
  image->setImageData(Data{1, 2, 3});
  message->setImageObject(image);
  auto page = WBWebpageObject::object();
  page->setObjectID("p");
  page->setTitle("t");
  page->setWebpageUrl("https://example.org");
  message->setMediaObject(page);
  EXPECT_FALSE(WeiboSDK::sendRequest(WBSendMessageToWeiboRequest::requestWithMessage(message)));
  EXPECT_TRUE(td_->events("pasteboard").empty());
  EXPECT_TRUE(OpenedURLs().empty());
  EXPECT_TRUE(Logged(
      "WeiboSDK send WBSendMessageToWeiboRequest error : 消息中图片内容和多媒体内容不能共存"));
}

// Each version gets a fresh device through Start, and SCOPED_TRACE names the version in any
// failure.
TEST_F(WeiboSDKTest, TransferPasteboardIsPrivateBelowVersion7AndGeneralFrom7) {
  for (const char* version : {"6.1", "7.0", "8.0"}) {
    SCOPED_TRACE(version);
    Start(version);
    ASSERT_TRUE(WeiboSDK::registerApp(kAppKey));
    auto request = WBSendMessageToWeiboRequest::requestWithMessage(TextMessage("hello"));
    request->setUserInfo(Dictionary{{"page", "t/1"}});
    ASSERT_TRUE(WeiboSDK::sendRequest(request));
    const std::string id = *request->requestID();

    auto transfer = Transfer("request", id);
    ASSERT_TRUE(transfer);
    EXPECT_TRUE(transfer->isPersistent());
    auto items = transfer->items();
    // Four items in this fixed order. The first three are keyed archives; sdkVersion is the plain
    // bytes of "2.5.1".
    EXPECT_EQ(TypesOf(items),
              (std::vector<std::string>{"transferObject", "userInfo", "app", "sdkVersion"}));
    EXPECT_EQ(Unarchived(items[0].get("transferObject")).get("requestID"), Value(id));
    EXPECT_EQ(Unarchived(items[1].get("userInfo")), (Dictionary{{"page", "t/1"}}));
    EXPECT_EQ(Unarchived(items[2].get("app")).get("appKey"), Value(kAppKey));
    EXPECT_EQ(items[3].get("sdkVersion"), Value(platform::DataFromString("2.5.1")));
    // Only "6.1" falls below 7, so it is the only version whose transfer pasteboard is a private
    // named one.
    const bool general = std::string(version) != "6.1";
    EXPECT_EQ(transfer->name() == platform::Pasteboard::kGeneralName, general);

    // Weibo is opened from the run loop, not inside sendRequest, so the URL list is only filled
    // after this.
    td_->runUntilIdle();
    // The ID in the URL is the one the transfer object carries, which is how Weibo finds the
    // matching pasteboard.
    EXPECT_EQ(weiboURLs_,
              std::vector<std::string>{"weibosdk://request?id=" + id + "&sdkversion=2.5.1"});
    EXPECT_TRUE(Logged("WeiboSDK openAppWithTransferObject"));
    EXPECT_TRUE(Logged("WeiboAppSupportSDKVersion 2.5"));
    EXPECT_TRUE(Logged("WeiboSDK sending WBSendMessageToWeiboRequest bundleID=(com.example.app)"));
  }
}

// With the flag off the facade writes no log events at all, even for a successful registration and
// send.
TEST_F(WeiboSDKTest, NothingIsLoggedWithoutTheDebugFlag) {
  WeiboSDK::enableDebugMode(false);
  ASSERT_TRUE(WeiboSDK::registerApp(kAppKey));
  ASSERT_TRUE(
      WeiboSDK::sendRequest(WBSendMessageToWeiboRequest::requestWithMessage(TextMessage("hello"))));
  EXPECT_TRUE(Logs().empty());
}

// When Weibo is missing, sendRequest still succeeds but shows an install prompt with no title and
// two buttons. Button 0 declines, and the app then hears status -4 for the same request ID.
TEST_F(WeiboSDKTest, WithoutWeiboTheInstallPromptCanBeDeclined) {
  Start("8.0", /*withWeibo=*/false);
  ASSERT_TRUE(WeiboSDK::registerApp(kAppKey));
  auto request = WBSendMessageToWeiboRequest::requestWithMessage(TextMessage("hello"));
  ASSERT_TRUE(WeiboSDK::sendRequest(request));
  EXPECT_TRUE(Logged("WeiboSDK  CanNotShareInWeiboApp WBSendMessageToWeiboRequest"));
  EXPECT_TRUE(Logged("WeiboSDK Don't use Weibo SDK Composer"));
  EXPECT_TRUE(Logged("WeiboSDK 将询问是否打开微博客户端程序的安装页面"));

  auto alerts = platform::AlertView::visibleAlerts();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_FALSE(alerts[0]->title());
  EXPECT_EQ(alerts[0]->message(), "未安装微博客户端，\n是否现在去下载？");
  EXPECT_EQ(alerts[0]->buttonTitles(), (std::vector<std::string>{"以后再说", "现在下载"}));

  // Index 0 is the first title in the list checked above. The decline turns into a response
  // delivered like any other, through this app's URL handler once the loop runs.
  ASSERT_TRUE(platform::AlertView::answerFrontAlert(0).ok());
  td_->runUntilIdle();
  ASSERT_EQ(delegate_.responses.size(), 1u);
  auto response = std::dynamic_pointer_cast<WBSendMessageToWeiboResponse>(delegate_.responses[0]);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->statusCode(), -4);
  EXPECT_EQ(response->requestID(), request->requestID());
  // Handled: the answer's pasteboard (here the general one) is cleared.
  EXPECT_TRUE(platform::Pasteboard::generalPasteboard()->items().empty());
}

// On "6.1" the request waits on its private named pasteboard while the prompt is up. Button 1
// opens the download page, removes that pasteboard and sends no response.
TEST_F(WeiboSDKTest, WithoutWeiboTheInstallPromptCanOpenTheDownloadPage) {
  Start("6.1", /*withWeibo=*/false);
  ASSERT_TRUE(WeiboSDK::registerApp(kAppKey));
  auto request = WBSendMessageToWeiboRequest::requestWithMessage(TextMessage("hello"));
  ASSERT_TRUE(WeiboSDK::sendRequest(request));
  ASSERT_TRUE(Transfer("request", *request->requestID()));
  ASSERT_TRUE(platform::AlertView::answerFrontAlert(1).ok());
  td_->runUntilIdle();
  EXPECT_EQ(OpenedURLs(), std::vector<std::string>{InstallWeiboAppAlert::kDownloadPageURL});
  EXPECT_FALSE(Transfer("request", *request->requestID()));
  EXPECT_TRUE(delegate_.responses.empty());

  // When the request asks not to open the install page, a missing Weibo makes sendRequest return
  // false and no prompt appears.
  auto quiet = WBSendMessageToWeiboRequest::requestWithMessage(TextMessage("hello"));
  quiet->setShouldOpenWeiboAppInstallPageIfNotInstalled(false);
  EXPECT_FALSE(WeiboSDK::sendRequest(quiet));
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
}

// When Weibo is missing, the facade falls back to its own screens. These count as sent only when a
// screen can actually be shown. Without a window nothing can be shown, so sendRequest returns
// false and no install prompt appears either.
TEST_F(WeiboSDKTest, WithoutWeiboTheFallbackScreensTakeOverOnlyWhenTheyCanBeShown) {
  Start("8.0", /*withWeibo=*/false);
  ASSERT_TRUE(WeiboSDK::registerApp(kAppKey));
  auto auth = WBAuthorizeRequest::request();
  auth->setRedirectURI("https://example.org/cb");
  auth->setScope("all");
  auto share = WBSendMessageToWeiboRequest::requestWithMessage_authInfo_access_token(
      TextMessage("hello"), auth, std::nullopt);

  // The built-in screens, with no window to show them in: reported as not
  // sent, and no prompt either.
  EXPECT_FALSE(WeiboSDK::sendRequest(share));
  EXPECT_FALSE(WeiboSDK::sendRequest(auth));
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());

  // Once the fake screens are installed, each request type goes to its own screen exactly once and
  // sendRequest returns true.
  auto screens = std::make_shared<FakeScreens>();
  WeiboSDK::setFallbackScreens(screens);
  EXPECT_TRUE(WeiboSDK::sendRequest(share));
  EXPECT_TRUE(WeiboSDK::sendRequest(auth));
  ASSERT_EQ(screens->composed.size(), 1u);
  EXPECT_EQ(screens->composed[0], share);
  ASSERT_EQ(screens->authorizations.size(), 1u);
  EXPECT_TRUE(Logged("WeiboSDK  CanNotAuthInWeiboApp WBAuthorizeRequest"));

  // The composer answers through the facade as if Weibo had.
  auto answer = WBSendMessageToWeiboResponse::response();
  answer->setRequestID(share->requestID());
  // The composer's answer re-enters through the facade's own URL path. The last opened URL is
  // attributed to Weibo's bundle ID, just as a real reply from Weibo would be.
  WeiboSDK::didReceiveSendMessageToWeiboResponse(answer);
  td_->runUntilIdle();
  ASSERT_EQ(delegate_.responses.size(), 1u);
  EXPECT_EQ(delegate_.responses[0]->responseID(), answer->responseID());
  EXPECT_EQ(td_->events("open-url").back().fields.get("from"),
            Value(WeiboSDK::kWeiboBundleIdentifier));
}

TEST_F(WeiboSDKTest, UrlsOfOtherAppsOrWithoutAnIdDeliverNothing) {
  // Before registration any "wb" URL is taken as this bridge's.
  EXPECT_TRUE(WeiboSDK::handleOpenURL_delegate("wb999://response", &delegate_));
  // A scheme that does not start with "wb" is never claimed, even before registration.
  EXPECT_FALSE(WeiboSDK::handleOpenURL_delegate("wx999://response", &delegate_));
  // After registration only kCallback is claimed. Other "wb" keys and other schemes return false.
  ASSERT_TRUE(WeiboSDK::registerApp(kAppKey));
  EXPECT_FALSE(WeiboSDK::handleOpenURL_delegate("wx123://response?id=1", &delegate_));
  EXPECT_FALSE(WeiboSDK::handleOpenURL_delegate("wb999://response?id=1", &delegate_));
  // Each of these URLs is claimed because it has our scheme, but none delivers anything. Cases
  // include no query, "xid" instead of "id", an unknown host, a broken percent escape, and a null
  // delegate.
  EXPECT_TRUE(WeiboSDK::handleOpenURL_delegate(std::string(kCallback) + "response", &delegate_));
  EXPECT_TRUE(
      WeiboSDK::handleOpenURL_delegate(std::string(kCallback) + "response?xid=1", &delegate_));
  EXPECT_TRUE(WeiboSDK::handleOpenURL_delegate(std::string(kCallback) + "other?id=1", &delegate_));
  EXPECT_TRUE(
      WeiboSDK::handleOpenURL_delegate(std::string(kCallback) + "response?id=%zz", nullptr));
  td_->runUntilIdle();
  EXPECT_TRUE(delegate_.requests.empty());
  EXPECT_TRUE(delegate_.responses.empty());
  // The foreign URL is still logged on its way through.
  EXPECT_TRUE(Logged("WeiboSDK handleOpenURL wx123://response?id=1"));
}

// The name must begin the string or follow a separator ("?", "&" or "#"), with any case. Only the
// first occurrence of the name counts: in "xid=1&id=2" it sits inside "xid", so the result is
// empty. The value ends at "&" or "#" and is percent-decoded, so "a%20b#frag" gives "a b".
TEST(WeiboSDKQueryTest, FindsTheFirstMemberAfterASeparatorIgnoringCase) {
  struct Case {
    const char* url;
    std::optional<std::string> id;
  } cases[] = {
      {"wb1://response?id=abc&sdkversion=2.5.1", "abc"},
      {"wb1://response?ID=x", "x"},
      {"wb1://response?xid=1&id=2", std::nullopt},  // the first match decides
      {"wb1://response?a=1&id=a%20b#frag", "a b"},
      {"wb1://response?a=1#id=f&g=h", "f"},
      {"id=start", "start"},
      {"wb1://response?a=1", std::nullopt},
      {"wb1://response?id=", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WeiboSDK::queryValueWithName_urlString("id", c.url), c.id) << c.url;
  }
  // A name given with its own "=" finds the same member as one without it.
  EXPECT_EQ(WeiboSDK::queryValueWithName_urlString("sdkversion=", "x?sdkversion=2.1"), "2.1");
}

// Under both pasteboard layouts, a reply from Weibo comes back with the user info the request was
// sent with, and with the SDK version the reply carried. Afterwards the facade's user-info cache
// is empty, and both the request and response pasteboards are empty or gone.
TEST_F(WeiboSDKTest, AResponseBringsBackItsRequestsUserInfo) {
  for (const char* version : {"6.1", "8.0"}) {
    SCOPED_TRACE(version);
    Start(version);
    ASSERT_TRUE(WeiboSDK::registerApp(kAppKey));
    auto request = WBSendMessageToWeiboRequest::requestWithMessage(TextMessage("hello"));
    request->setUserInfo(Dictionary{{"page", "t/1"}});
    ASSERT_TRUE(WeiboSDK::sendRequest(request));

    auto answer = WBSendMessageToWeiboResponse::response();
    answer->setRequestID(request->requestID());
    DeliverFromWeibo(*answer);

    ASSERT_EQ(delegate_.responses.size(), 1u);
    auto response = delegate_.responses[0];
    EXPECT_TRUE(std::dynamic_pointer_cast<WBSendMessageToWeiboResponse>(response));
    EXPECT_EQ(response->statusCode(), 0);
    EXPECT_EQ(response->requestUserInfo(), (Dictionary{{"page", "t/1"}}));
    EXPECT_EQ(response->sdkVersion(), "2.5.1");
    EXPECT_TRUE(WeiboSDK::requestUserInfoCache()->empty());
    // Both sides of the exchange are gone.
    EXPECT_FALSE(Transfer("request", *request->requestID()) &&
                 !Transfer("request", *request->requestID())->items().empty());
    EXPECT_FALSE(Transfer("response", *answer->responseID()) &&
                 !Transfer("response", *answer->responseID())->items().empty());
    EXPECT_TRUE(Logged("WeiboSDK didReceiveWeiboResponse WBSendMessageToWeiboResponse"));
  }
}

// Both requests share the general pasteboard on "8.0". The second has no user info of its own, so
// its items must not include the "userInfo" item the first one left.
TEST_F(WeiboSDKTest, ANewObjectDoesNotTakeUserInfoLeftOnTheGeneralPasteboard) {
  ASSERT_TRUE(WeiboSDK::registerApp(kAppKey));
  auto first = WBSendMessageToWeiboRequest::requestWithMessage(TextMessage("one"));
  first->setUserInfo(Dictionary{{"secret", "first's"}});
  ASSERT_TRUE(WeiboSDK::sendRequest(first));

  auto second = WBSendMessageToWeiboRequest::requestWithMessage(TextMessage("two"));
  EXPECT_FALSE(second->userInfo());
  ASSERT_TRUE(WeiboSDK::sendRequest(second));
  EXPECT_EQ(TypesOf(platform::Pasteboard::generalPasteboard()->items()),
            (std::vector<std::string>{"transferObject", "app", "sdkVersion"}));
}

// A provide-message request reaches the delegate and is recorded as a "didReceiveWeiboRequest:"
// callback. A share request sent to the app is not delivered. Instead the facade logs it and
// answers Weibo with -99 after half a second.
TEST_F(WeiboSDKTest, RequestsFromWeiboReachTheDelegateOrAreAnsweredAsUnsupported) {
  ASSERT_TRUE(WeiboSDK::registerApp(kAppKey));
  auto provide = WBProvideMessageForWeiboRequest::request();
  DeliverFromWeibo(*provide);
  ASSERT_EQ(delegate_.requests.size(), 1u);
  EXPECT_EQ(delegate_.requests[0]->requestID(), provide->requestID());
  EXPECT_TRUE(std::dynamic_pointer_cast<WBProvideMessageForWeiboRequest>(delegate_.requests[0]));
  EXPECT_EQ(td_->events("callback").back().fields.get("name"), Value("didReceiveWeiboRequest:"));

  // A share request cannot be received: Weibo hears -99 half a second later.
  weiboURLs_.clear();
  auto share = WBSendMessageToWeiboRequest::requestWithMessage(TextMessage("x"));
  DeliverFromWeibo(*share);
  EXPECT_EQ(delegate_.requests.size(), 1u);
  EXPECT_TRUE(
      Logged("WeiboSDK didReceiveUnSupportedRequest error : "
             "不允许接收此种类型的数据 WBSendMessageToWeiboRequest (WBSendMessageToWeiboRequest)"));
  // At 0.4 s the delayed answer has not gone out. Another 0.1 s reaches the 0.5 s mark, and
  // running the loop lets the open of Weibo complete.
  td_->advance(0.4);
  EXPECT_TRUE(weiboURLs_.empty());
  td_->advance(0.1);
  td_->runUntilIdle();
  ASSERT_EQ(weiboURLs_.size(), 1u);
  EXPECT_TRUE(weiboURLs_[0].starts_with("weibosdk://response?id="));
  // The answer written back is a plain base response. It carries the status code and the ID of the
  // request it refuses.
  auto stored =
      Unarchived(platform::Pasteboard::generalPasteboard()->items().at(0).get("transferObject"));
  EXPECT_EQ(stored.get("__class"), Value("WBBaseResponse"));
  EXPECT_EQ(stored.get("statusCode"), Value(-99));
  EXPECT_EQ(stored.get("requestID"), Value(*share->requestID()));
}

TEST_F(WeiboSDKTest, BrokenOrForeignPasteboardContentNeverReachesTheDelegate) {
  ASSERT_TRUE(WeiboSDK::registerApp(kAppKey));
  auto general = platform::Pasteboard::generalPasteboard();
  const std::string id = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
  const std::string responseURL = std::string(kCallback) + "response?id=" + id;

  // Bytes that are not an archive, under every type the bridge reads.
  ASSERT_TRUE(general
                  ->setItems({{{"transferObject", Data{0, 1, 2}}},
                              {{"app", Data{9}}},
                              {{"userInfo", Value("text")}},
                              {{"sdkVersion", Value(3)}}})
                  .ok());
  // The URL names this app, so it is claimed. But no item decodes to an object, so nothing is
  // delivered.
  EXPECT_TRUE(WeiboSDK::handleOpenURL_delegate(responseURL, &delegate_));

  // A request dressed as the response the URL names.
  auto request = WBSendMessageToWeiboRequest::requestWithMessage(TextMessage("x"));
  Dictionary dictionary;
  // The request's own fields are stored with its ID replaced by the one in the response URL. A
  // request class found where a response is expected is still not delivered.
  request->storeToDictionary(dictionary);
  dictionary.set("requestID", id);
  auto archived = platform::ArchivedDataWithRootObject(dictionary);
  ASSERT_TRUE(archived.ok());
  ASSERT_TRUE(general->setItems({{{"transferObject", *archived}}}).ok());
  EXPECT_TRUE(WeiboSDK::handleOpenURL_delegate(responseURL, &delegate_));

  // An unknown class on the request side stands in as a plain request and is
  // answered as unsupported.
  auto unknown = platform::ArchivedDataWithRootObject(
      Dictionary{{"__class", "WBSomethingNew"}, {"requestID", id}});
  ASSERT_TRUE(general->setItems({{{"transferObject", *unknown}}}).ok());
  EXPECT_TRUE(
      WeiboSDK::handleOpenURL_delegate(std::string(kCallback) + "request?id=" + id, &delegate_));
  // One second is past the 0.5 s delay. Only the answer to the unknown request goes to Weibo,
  // because the two response URLs above produced nothing to answer.
  td_->advance(1);
  EXPECT_TRUE(delegate_.requests.empty());
  EXPECT_TRUE(delegate_.responses.empty());
  EXPECT_TRUE(
      Logged("WeiboSDK didReceiveUnSupportedRequest error : "
             "不允许接收此种类型的数据 WBBaseRequest (WBBaseRequest)"));
  EXPECT_EQ(weiboURLs_.size(), 1u);
}

// Builds the app description from the example bundle in the source tree: display name, bundle ID,
// the registered key, the "wb" callback scheme, and icon bytes read from the bundle's files.
TEST(WeiboSDK3rdAppTest, DescribesTheAppFromItsBundle) {
  platform::TestDevice td;
  td.installApp(std::filesystem::path(ORVIK_SOURCE_DIR) / "examples/app");
  ASSERT_TRUE(WeiboSDK::registerApp(kAppKey));
  auto app = WeiboSDK3rdApp::currentApp();
  EXPECT_EQ(app->name(), "Orvik 社区");
  EXPECT_EQ(app->bundleID(), "com.orvik.community");
  EXPECT_EQ(app->appKey(), kAppKey);
  EXPECT_EQ(app->callbackScheme(), kCallback);
  // Two or more icons declared: the second is the one Weibo shows.
  auto icon = platform::ReadFileContents(std::filesystem::path(ORVIK_SOURCE_DIR) /
                                         "examples/app/Icon@2x.png");
  ASSERT_TRUE(icon.ok());
  EXPECT_EQ(app->iconData(), *icon);
  EXPECT_TRUE(app->isAppInstalled());
}

// The supported SDK version depends on which schemes the Weibo app declares: "weibosdk2.5" gives
// 2.5, "weibosdk" alone gives 2.1, "sinaweibo" alone gives 1.0. With no Weibo app installed there
// is no version, and it is not reported as installed.
TEST(WeiboSDKVersionTest, TheSupportedVersionFollowsTheSchemesWeiboDeclares) {
  struct Case {
    std::vector<std::string> schemes;
    std::optional<std::string> version;
  } cases[] = {
      {{"sinaweibo", "weibosdk", "weibosdk2.5"}, "2.5"},
      {{"sinaweibo", "weibosdk"}, "2.1"},
      {{"sinaweibo"}, "1.0"},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    // A fresh device for every case, with Weibo installed before this app so the facade sees that
    // case's schemes.
    platform::TestDevice td;
    if (!c.schemes.empty()) {
      ASSERT_TRUE(
          td.device().installApp(platform::TestDevice::AppInfo("com.sina.weibo", c.schemes)).ok());
    }
    td.installApp(platform::TestDevice::AppInfo("com.example.app"));
    EXPECT_EQ(WeiboSDK::getWeiboAppSupportMaxSDKVersion(), c.version);
    EXPECT_EQ(WeiboSDK::isWeiboAppInstalled(), !c.schemes.empty());
  }
}

}  // namespace
}  // namespace orvik::weibo
