// The share targets end to end inside one process: the screen's dispatch,
// the bridges, the simulated WeChat and Weibo apps (which read the wire
// formats with their own code) and the app delegate's routing of their
// answers back to the log.
#include <gtest/gtest.h>

#include "app/app_delegate.h"
#include "app/share/share_dispatch.h"
#include "bridges/wechat/send_auth_resp.h"
#include "bridges/wechat/send_message_to_wx_req.h"
#include "bridges/wechat/send_message_to_wx_resp.h"
#include "bridges/wechat/wx_api.h"
#include "bridges/wechat/wx_webpage_object.h"
#include "bridges/weibo/wb_authorize_response.h"
#include "bridges/weibo/wb_send_message_to_weibo_request.h"
#include "bridges/weibo/wb_send_message_to_weibo_response.h"
#include "bridges/weibo/weibo_sdk.h"
#include "platform/runtime/dispatch_queue.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/color.h"
#include "tests/app/app_fixture.h"
#include "tools/peers/qq_peer.h"
#include "tools/peers/wechat_peer.h"
#include "tools/peers/weibo_peer.h"

namespace orvik::app {
namespace {

using platform::Value;

// Collects the text field of each log event in the order recorded, skipping events whose text is
// not a string.
std::vector<std::string> Logged(const platform::TestDevice& td) {
  std::vector<std::string> lines;
  for (const auto& e : td.events("log"))
    if (const auto* text = e.fields.get("text").stringIf()) lines.push_back(*text);
  return lines;
}

// Counts the exact matches of line, which is how the tests check how many success lines were
// logged.
size_t CountOf(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
}

// --- Building the messages -------------------------------------------------

SharePage Page(std::string title, bool withIcon) {
  // Builds a share page at a fixed local address. With an icon, the page gets a 29 by 29 white
  // image and its JPEG at quality 0.8; without one, both stay empty.
  SharePage page{std::move(title), "http://127.0.0.1:8080/news.html", nullptr, std::nullopt};
  if (withIcon) {
    page.icon = platform::Image::imageWithColor_size(*platform::Color::whiteColor(), {29, 29}, 2);
    page.iconJPEG = platform::JPEGRepresentation(page.icon, 0.8);
  }
  return page;
}

TEST(ShareMessages, WeChatPutsTheTitleWhereTheSceneShowsIt) {
  struct Case {
    int32_t scene;
    std::string pageTitle, title, description;
    bool icon;
  };
  // In Moments the page title goes into the message title and the description stays empty. In a
  // chat it goes into the description and the title stays empty. Without an icon no thumbnail is
  // set.
  const Case cases[] = {
      {kWeChatSceneMoments, "Orvik 社区", "Orvik 社区", "", true},
      {kWeChatSceneChat, "Orvik 社区", "", "Orvik 社区", true},
      {kWeChatSceneMoments, "", "", "", false},
      {kWeChatSceneChat, "", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("scene " + std::to_string(c.scene) + " title \"" + c.pageTitle + "\"");
    auto req = WeChatShareRequest(Page(c.pageTitle, c.icon), c.scene);
    // The page is sent as a webpage media object, not as a text message.
    EXPECT_FALSE(req->bText());
    EXPECT_EQ(req->scene(), c.scene);
    auto message = req->message();
    ASSERT_TRUE(message);
    // Present and empty: the record carries the key with "".
    EXPECT_EQ(message->title(), std::optional<std::string>(c.title));
    EXPECT_EQ(message->description(), std::optional<std::string>(c.description));
    EXPECT_EQ(message->thumbData().has_value(), c.icon);
    auto webpage = std::dynamic_pointer_cast<wechat::WXWebpageObject>(message->mediaObject());
    ASSERT_TRUE(webpage);
    EXPECT_EQ(webpage->webpageUrl(), std::optional<std::string>("http://127.0.0.1:8080/news.html"));
  }
}

TEST(ShareMessages, WeiboSendsTitleSpaceAddressAndTheIconWhenItEncodes) {
  auto req = WeiboShareRequest(Page("Orvik 社区", true), "http://community.orvik.example/cb");
  ASSERT_TRUE(req && req->message());
  // The Weibo text is the title, a space and the page address; the bare case below shows that an
  // empty title still leaves the leading space.
  EXPECT_EQ(req->message()->text(),
            std::optional<std::string>("Orvik 社区 http://127.0.0.1:8080/news.html"));
  ASSERT_TRUE(req->message()->imageObject());
  // A second Page with the same icon encodes to the same bytes, so the image is compared by
  // content.
  EXPECT_EQ(req->message()->imageObject()->imageData(), Page("", true).iconJPEG);
  EXPECT_FALSE(req->message()->mediaObject());
  ASSERT_TRUE(req->authRequest());
  EXPECT_EQ(req->authRequest()->redirectURI(),
            std::optional<std::string>("http://community.orvik.example/cb"));
  // The attached authorization request carries the redirect address and scope "all". No access
  // token is set, and validate returns no error text.
  EXPECT_EQ(req->authRequest()->scope(), std::optional<std::string>("all"));
  EXPECT_EQ(req->access_token(), std::nullopt);
  EXPECT_FALSE(req->validate().has_value()) << *req->validate();

  auto bare = WeiboShareRequest(Page("", false), "http://community.orvik.example/cb");
  EXPECT_EQ(bare->message()->text(), std::optional<std::string>(" http://127.0.0.1:8080/news.html"));
  EXPECT_FALSE(bare->message()->imageObject());
}

// --- Callbacks -------------------------------------------------------------

TEST(ShareAnswers, OnlyASuccessfulShareAnswerIsLogged) {
  platform::TestDevice td;
  AppDelegate delegate;
  auto wx = [](int32_t code) {
    auto r = std::make_shared<wechat::SendMessageToWXResp>();
    r->setErrCode(code);
    return r;
  };
  auto wb = [](int64_t status) {
    auto r = std::make_shared<orvik::weibo::WBSendMessageToWeiboResponse>();
    r->setStatusCode(status);
    return r;
  };
  auto auth = std::make_shared<wechat::SendAuthResp>();  // errCode 0, not a share
  auto wbAuth = std::make_shared<orvik::weibo::WBAuthorizeResponse>();

  // Failure codes (−2 and −1 from WeChat, −1 and −99 from Weibo), authorization answers that are
  // not shares, and null requests or responses must all log nothing. Only code 0 on a share
  // response logs its service's success line.
  delegate.onResp(wx(-2));
  delegate.onResp(wx(-1));
  delegate.onResp(auth);
  delegate.onResp(nullptr);
  delegate.didReceiveWeiboResponse(wb(-1));
  delegate.didReceiveWeiboResponse(wb(-99));
  delegate.didReceiveWeiboResponse(wbAuth);
  delegate.didReceiveWeiboResponse(nullptr);
  delegate.onReq(nullptr);
  delegate.didReceiveWeiboRequest(nullptr);
  EXPECT_TRUE(Logged(td).empty());

  delegate.onResp(wx(0));
  delegate.didReceiveWeiboResponse(wb(0));
  EXPECT_EQ(Logged(td), (std::vector<std::string>{"分享微信成功", "分享微博成功"}));
}

// --- Through the peers -----------------------------------------------------

class ShareTest : public AppTest {
 protected:
  // The simulated WeChat and Weibo apps are installed before any test launches the app, so shares
  // have somewhere to arrive.
  ShareTest() {
    wechatPeer_ = *peers::WeChatPeer::Install(td.devicePtr());
    weiboPeer_ = *peers::WeiboPeer::Install(td.devicePtr());
  }
  // Launches onto the site, then drains the low-priority global queue and settles. That way work
  // queued during launch has run before the test shares, including the registration that the next
  // test checks.
  std::shared_ptr<ViewController> launchRegistered() {
    auto vc = launchOnSite();
    platform::DispatchQueue::global(platform::QueuePriority::kLow)->drain();
    settle();
    return vc;
  }
  std::shared_ptr<peers::WeChatPeer> wechatPeer_;
  std::shared_ptr<peers::WeiboPeer> weiboPeer_;
};

TEST_F(ShareTest, TheLaunchRegistersWithWeiboAndWeChat) {
  ASSERT_TRUE(launchRegistered());
  auto config = AppBuildConfiguration::Current();
  // The registered key and ID must be the build configuration's, and Weibo's debug mode must be
  // on.
  EXPECT_EQ(orvik::weibo::WeiboSDK::registeredAppKey(), config.weiboAppKey);
  EXPECT_TRUE(orvik::weibo::WeiboSDK::isDebugMode());
  EXPECT_EQ(wechat::WXApi::registeredAppID(), config.weChatAppId);
}

TEST_F(ShareTest, WeChatTargetsReachWeChatAndTheAnswerIsLogged) {
  auto vc = launchRegistered();
  ASSERT_TRUE(vc);
  // Moments arrives as scene "1" carrying the title, and chat as scene "0" carrying the
  // description, matching WeChatShareRequest's placement.
  vc->shareAppWithIndex(ViewController::kShareWeChatMoments);
  settle();
  vc->shareAppWithIndex(ViewController::kShareWeChatChat);
  settle();
  auto got = wechatPeer_->received();
  ASSERT_EQ(got.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(got[i].what, "sendreq");
    EXPECT_FALSE(got[i].refusal) << *got[i].refusal;
    EXPECT_EQ(got[i].appID, "wx1234567890abcdef");
  }
  EXPECT_EQ(got[0].record.get("scene"), Value("1"));
  EXPECT_EQ(got[0].record.get("title"), Value("Orvik 社区"));
  EXPECT_EQ(got[1].record.get("scene"), Value("0"));
  EXPECT_EQ(got[1].record.get("description"), Value("Orvik 社区"));
  // The peer answers success unless told otherwise, so both shares log a success line.
  EXPECT_EQ(CountOf(Logged(td), "分享微信成功"), 2u);

  // "answer -2" makes the peer reply with that code: the third share still arrives, but no new
  // success line is logged.
  ASSERT_TRUE(wechatPeer_->runCommand({"answer", "-2"}).ok());
  vc->shareAppWithIndex(ViewController::kShareWeChatMoments);
  settle();
  EXPECT_EQ(wechatPeer_->received().size(), 3u);
  EXPECT_EQ(CountOf(Logged(td), "分享微信成功"), 2u);
}

TEST_F(ShareTest, WeiboTargetReachesWeiboAndOnlySuccessIsLogged) {
  auto vc = launchRegistered();
  ASSERT_TRUE(vc);
  vc->shareAppWithIndex(ViewController::kShareWeibo);
  settle();
  auto got = weiboPeer_->received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].objectClass, std::optional<std::string>("WBSendMessageToWeiboRequest"));
  EXPECT_FALSE(got[0].refusal) << *got[0].refusal;
  const auto* message = got[0].content.get("message").dictionaryIf();
  ASSERT_TRUE(message);
  // The text is the page title, a space and the site's root address.
  EXPECT_EQ(message->get("text"), Value("Orvik 社区 " + site_.baseURL() + "/"));
  EXPECT_TRUE(message->get("imageObject").isDictionary());
  EXPECT_EQ(CountOf(Logged(td), "分享微博成功"), 1u);

  // After "answer -1" the second share still reaches the peer but adds no success line.
  ASSERT_TRUE(weiboPeer_->runCommand({"answer", "-1"}).ok());
  vc->shareAppWithIndex(ViewController::kShareWeibo);
  settle();
  EXPECT_EQ(weiboPeer_->received().size(), 2u);
  EXPECT_EQ(CountOf(Logged(td), "分享微博成功"), 1u);
}

TEST_F(ShareTest, QQTargetReachesQQAndItsAnswerTheDelegateCentre) {
  // QQ is installed only in this test; the next test runs without it.
  auto qq = *peers::QQPeer::Install(td.devicePtr());
  auto vc = launchRegistered();
  ASSERT_TRUE(vc);
  vc->shareAppWithIndex(ViewController::kShareQQ);
  settle();
  auto got = qq->received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].what, "share");
  EXPECT_FALSE(got[0].refusal) << *got[0].refusal;
  EXPECT_EQ(got[0].items.get("file_type"), Value("news"));
  // The title is a single space, and the page title goes into the description.
  EXPECT_EQ(got[0].items.get("title"), Value(" "));
  EXPECT_EQ(got[0].items.get("description"), Value("Orvik 社区"));
  EXPECT_EQ(got[0].items.get("callback_name"), Value("QQ41DB2662"));
  // The preview image travels in the large data, not in the items.
  ASSERT_TRUE(got[0].largeData);
  EXPECT_TRUE(got[0].largeData->get("previewimagedata").isData());

  // Events are cleared so only the answer's callbacks are counted: answer 0 must reach onResp:
  // exactly once and raise no alert.
  td.clearEvents();
  ASSERT_TRUE(qq->runCommand({"answer", "0"}).ok());
  settle();
  size_t answers = 0;
  for (const auto& e : td.events("callback")) answers += e.fields.get("name") == Value("onResp:");
  EXPECT_EQ(answers, 1u);
  EXPECT_TRUE(platform::AlertView::visibleAlerts().empty());
}

TEST_F(ShareTest, WithoutQQTheInstallAlertOffersTheInstallPage) {
  auto vc = launchRegistered();
  ASSERT_TRUE(vc);
  // Without QQ, each share raises one alert with the install message and two buttons. Button 0
  // opens nothing and logs nothing; button 1 opens the install page once and logs it once.
  for (int64_t answer : {0, 1}) {
    td.clearEvents();
    vc->shareAppWithIndex(ViewController::kShareQQ);
    settle();
    auto alerts = platform::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->message(), std::optional<std::string>(kQQInstallAlertMessage));
    EXPECT_EQ(alerts[0]->buttonTitles(), (std::vector<std::string>{"取消", "好的"}));
    ASSERT_TRUE(platform::AlertView::answerFrontAlert(answer).ok());
    settle();
    const auto opened = td.events("open-url");
    if (answer == 0) {
      EXPECT_TRUE(opened.empty());
      EXPECT_EQ(CountOf(Logged(td), "qqUrl https://itunes.apple.com/cn/app/id444934666"), 0u);
    } else {
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened[0].fields.get("url"), Value("https://itunes.apple.com/cn/app/id444934666"));
      EXPECT_EQ(CountOf(Logged(td), "qqUrl https://itunes.apple.com/cn/app/id444934666"), 1u);
    }
  }
}

TEST_F(ShareTest, NumbersOutsideTheSheetOpenNoApp) {
  auto vc = launchRegistered();
  ASSERT_TRUE(vc);
  td.clearEvents();
  // Indexes 0, 5 and −1 are not app targets, so no URL is opened and neither peer receives
  // anything.
  for (int64_t n : {0, 5, -1}) vc->shareAppWithIndex(n);
  settle();
  EXPECT_TRUE(td.events("open-url").empty());
  EXPECT_TRUE(wechatPeer_->received().empty());
  EXPECT_TRUE(weiboPeer_->received().empty());
}

TEST_F(ShareTest, RoutingTellsWhetherAnyBridgeTookTheURL) {
  ASSERT_TRUE(launchRegistered());
  auto delegate = std::dynamic_pointer_cast<AppDelegate>(platform::LaunchedApplicationDelegate());
  ASSERT_TRUE(delegate);
  // routeOpenURL returns whether some bridge handled the URL; an unrelated http address returns
  // false.
  EXPECT_FALSE(delegate->routeOpenURL(*platform::URL::Parse("http://example.org/x")));
  // WeChat's answer form with no record behind it is nobody's.
  EXPECT_FALSE(
      delegate->routeOpenURL(*platform::URL::Parse("wx1234567890abcdef://platformId=wechat")));
  // Weibo's bridge owns its callback scheme, answer or not.
  EXPECT_TRUE(delegate->routeOpenURL(*platform::URL::Parse("wb2045436852://response")));
  // None of these URLs logs a WeChat success.
  EXPECT_EQ(CountOf(Logged(td), "分享微信成功"), 0u);
}

TEST_F(ShareTest, AShareBeforeTheRegistrationReachesNoApp) {
  auto vc = launchRegistered();
  ASSERT_TRUE(vc);
  // The screen outlives its process, whose bridges were registered: the new
  // process's bridges are not, as if the registration task had not run yet.
  platform::Application::shared()->endProcess();
  // Events are cleared after the process ends, so only the effects of the two shares below are
  // counted.
  td.clearEvents();
  vc->shareAppWithIndex(ViewController::kShareWeChatMoments);
  vc->shareAppWithIndex(ViewController::kShareWeibo);
  settle();
  // Only the WeChat peer's inbox is checked, and neither service logs a success line.
  EXPECT_TRUE(wechatPeer_->received().empty());
  EXPECT_EQ(CountOf(Logged(td), "分享微信成功") + CountOf(Logged(td), "分享微博成功"), 0u);
}

}  // namespace
}  // namespace orvik::app
