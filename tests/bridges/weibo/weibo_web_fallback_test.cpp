// Weibo without the Weibo app, against the Weibo web services on loopback:
// the web authorisation page (its address, its cookies, the redirects it
// watches and how it finishes), the HTTP requests (method, address, body,
// callbacks, disconnect) and the built-in composer (layout, text, count,
// keyboard, authorisation, posting, answers), each answering the app exactly
// once.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "bridges/weibo/wb_authorize_request.h"
#include "bridges/weibo/wb_authorize_response.h"
#include "bridges/weibo/wb_authorize_web_view.h"
#include "bridges/weibo/wb_composer_view_controller.h"
#include "bridges/weibo/wb_http_request.h"
#include "bridges/weibo/wb_image_object.h"
#include "bridges/weibo/wb_message_object.h"
#include "bridges/weibo/wb_send_message_to_weibo_request.h"
#include "bridges/weibo/wb_send_message_to_weibo_response.h"
#include "bridges/weibo/wb_webpage_object.h"
#include "bridges/weibo/weibo_sdk.h"
#include "bridges/weibo/weibo_sdk_3rd_app.h"
#include "platform/device/test_device.h"
#include "platform/foundation/url.h"
#include "platform/net/cookie_storage.h"
#include "platform/net/loopback_server.h"
#include "platform/runtime/run_loop.h"
#include "platform/ui/image.h"
#include "platform/ui/touch_simulation.h"
#include "platform/ui/window.h"
#include "tools/peers/weibo_web_services.h"

namespace orvik::weibo {
namespace {

using platform::Data;
using platform::Dictionary;
using platform::Value;

// This app's registered key. The authorisation page URL carries it as client_id.
constexpr const char* kAppKey = "2045436852";
// The redirect URI the page watches for. Reaching it ends authorisation. Its escaped form must
// match the redirect_uri in the expected authorise address.
constexpr const char* kRedirect = "http://community.orvik.example/weibo/callback";

// Keeps only responses. This fallback path never delivers requests to the app.
class RecordingDelegate : public WeiboSDKDelegate {
 public:
  void didReceiveWeiboRequest(const std::shared_ptr<WBBaseRequest>&) override {}
  void didReceiveWeiboResponse(const std::shared_ptr<WBBaseResponse>& response) override {
    // The user info is read from the transfer pasteboard while it is there,
    // during the call, as an app's delegate reads it.
    response->userInfo();
    responses.push_back(response);
  }
  std::vector<std::shared_ptr<WBBaseResponse>> responses;
};

// Writes one line per callback in call order, "response <status>", "fail <code>", "text <body>" or
// "data <byte count>", so a test can compare the whole sequence at once.
class HttpLog : public WBHttpRequestDelegate {
 public:
  void request_didReceiveResponse(WBHttpRequest&, const platform::HTTPURLResponse& r) override {
    log.push_back("response " + std::to_string(r.statusCode));
  }
  void request_didFailWithError(WBHttpRequest&, const platform::Error& e) override {
    log.push_back("fail " + std::to_string(e.code()));
  }
  void request_didFinishLoadingWithResult(WBHttpRequest&, const std::string& text) override {
    log.push_back("text " + text);
  }
  void request_didFinishLoadingWithDataResult(WBHttpRequest&, const Data& data) override {
    log.push_back("data " + std::to_string(data.size()));
  }
  std::vector<std::string> log;
};

std::string Text(const Data& data) { return std::string(data.begin(), data.end()); }

// td is declared first, so it is destroyed last. The tests run against a real window and the web
// services peer on the loopback network.
class WeiboWebFallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The example bundle supplies the bundle ID and icon that the authorise address and the
    // composer use.
    app_ = td.installApp(std::filesystem::path(ORVIK_SOURCE_DIR) / "examples" / "app");
    app_->setOpenURLHandler([this](const std::string& url, const std::string&) {
      return WeiboSDK::handleOpenURL_delegate(url, &delegate);
    });
    // The window starts with home as its root. The composer replaces that root while it is up, and
    // the tests check that home is restored.
    window = std::make_shared<platform::Window>();
    home = std::make_shared<platform::ViewController>();
    window->setRootViewController(home);
    window->makeKeyAndVisible();
    // The services are started on this device, so the requests the page and composer make go to
    // the loopback services.
    auto started = peers::WeiboWebServices::Start(td.devicePtr());
    ASSERT_TRUE(started.ok()) << started.error().localizedDescription();
    services = *started;
    WeiboSDK::enableDebugMode(true);
    ASSERT_TRUE(WeiboSDK::registerApp(kAppKey));
  }
  void TearDown() override {
    // The services go before the device they route.
    services.reset();
  }

  // Runs the main loop and fails the test if it does not settle, so a hung request shows up as a
  // failure rather than a stall.
  void Settle() { ASSERT_TRUE(platform::RunLoop::main().settle(120)); }

  // A share whose auth info uses kRedirect and scope "all". An image is added only when one is
  // given. A token, when given, lets the composer skip the authorisation page, as
  // WithATokenNoPageOpensAndTextOnlyGoesToUpdate shows.
  std::shared_ptr<WBSendMessageToWeiboRequest> Share(std::optional<Data> image,
                                                    std::optional<std::string> token = std::nullopt,
                                                    const std::string& text = "Orvik 社区 http://example.org/") {
    auto auth = WBAuthorizeRequest::request();
    auth->setRedirectURI(kRedirect);
    auth->setScope("all");
    auto message = WBMessageObject::message();
    message->setText(text);
    if (image) {
      auto object = WBImageObject::object();
      object->setImageData(*image);
      message->setImageObject(object);
    }
    return WBSendMessageToWeiboRequest::requestWithMessage_authInfo_access_token(message, auth, token);
  }

  // The bundled icon re-encoded as JPEG at quality 0.8. The post test compares its byte count with
  // what the service received.
  Data Icon() {
    auto icon = platform::Image::imageNamed("icon29_29@2x.png");
    EXPECT_TRUE(icon);
    return *platform::JPEGRepresentation(icon, 0.8);
  }

  // Sends and waits until the composer is up with its page loaded.
  std::shared_ptr<WBComposerViewController> Open(const std::shared_ptr<WBSendMessageToWeiboRequest>& request) {
    EXPECT_TRUE(WeiboSDK::sendRequest(request));
    Settle();
    auto composer = WBComposerViewController::current();
    EXPECT_TRUE(composer);
    return composer;
  }

  // Clicks the link the visible page offers back to the redirect carrying the given parameter, as
  // the user would. "access_token" grants access and "error" denies it.
  void Follow(const std::string& parameter) {
    auto page = WBAuthorizeWebView::visiblePage();
    ASSERT_TRUE(page);
    auto link = page->linkBackWith(parameter);
    ASSERT_TRUE(link) << parameter;
    ASSERT_TRUE(page->webView()->clickLink(*link).ok());
    Settle();
  }

  // The page removes these cookies both when it opens and when it closes, so several tests check
  // that this list is empty.
  std::vector<platform::HTTPCookie> PageCookies() {
    return platform::CookieStorage::shared()->cookiesForURL("https://open.weibo.cn/");
  }

  // Requires exactly one delivered response. It returns null when the count is wrong or the
  // response is not a share response, and the ASSERT_TRUE that follows then stops the test.
  std::shared_ptr<WBSendMessageToWeiboResponse> OnlyAnswer() {
    EXPECT_EQ(delegate.responses.size(), 1u);
    if (delegate.responses.size() != 1) return nullptr;
    return std::dynamic_pointer_cast<WBSendMessageToWeiboResponse>(delegate.responses[0]);
  }

  platform::TestDevice td;
  std::shared_ptr<platform::Application> app_;
  std::shared_ptr<platform::Window> window;
  std::shared_ptr<platform::ViewController> home;
  std::shared_ptr<peers::WeiboWebServices> services;
  RecordingDelegate delegate;
};

// ---- the URL operations and the HTTP request.

TEST_F(WeiboWebFallbackTest, AddressesCarryEveryParameterEscaped) {
  // Parameters are appended in dictionary order. A space becomes %20, "&" becomes %26, and
  // non-ASCII text is escaped as UTF-8 bytes. A fragment stays at the end, and an existing query
  // is continued with "&".
  Dictionary params{{"a", Value("x y&z")}, {"n", Value(5)}, {"u", Value("中")}};
  EXPECT_EQ(WeiboSDK::serializeURLString_withParams("https://h/p#frag", params),
            "https://h/p?a=x%20y%26z&n=5&u=%E4%B8%AD#frag");
  EXPECT_EQ(WeiboSDK::serializeURLString_withParams("https://h/p?q=1", params),
            "https://h/p?q=1&a=x%20y%26z&n=5&u=%E4%B8%AD");
  EXPECT_FALSE(WeiboSDK::serializeURLString_withParams(std::nullopt, params));

  // Both "&" and ";" separate pairs. "bad", which has no "=", and "a=b=c", which has two, are both
  // left out. The later "uid" replaces the earlier one, and values are percent-decoded, so "T%2B1"
  // becomes "T+1".
  Dictionary parsed = WeiboSDK::queryDictionaryOfURLQuery_usingEncoding(
      "access_token=T%2B1&expires_in=3600;uid=U&bad&a=b=c&uid=V", "UTF-8");
  EXPECT_EQ(parsed, (Dictionary{{"access_token", Value("T+1")}, {"expires_in", Value("3600")},
                                {"uid", Value("V")}}));
}

TEST_F(WeiboWebFallbackTest, RequestsNameTheirMethodAndBuildAddressAndBody) {
  Dictionary params{{"status", Value("hi there")}, {"pic", Value(Data{1, 2, 3})}};
  HttpLog log;
  std::shared_ptr<WBHttpRequestDelegate> none;
  // The method name is upper-cased. Each request starts when it is created, so disconnect stops it
  // before it reaches the unused address. It is kept only for inspection.
  auto post = WBHttpRequest::requestWithAccessToken_url_httpMethod_params_delegate_withTag(
      std::string("TOKEN"), "http://127.0.0.1:9/x", "post", params, none, "T");
  EXPECT_EQ(post->httpMethod(), "POST");
  EXPECT_EQ(post->tag(), "T");
  post->disconnect();
  auto request = post->platformRequest();
  // With a file in the parameters, the text parameters and token go into the address as well as
  // the body, while the file goes only into the body.
  EXPECT_EQ(request.url, "http://127.0.0.1:9/x?status=hi%20there&access_token=TOKEN");
  EXPECT_EQ(request.timeoutInterval, 180);
  EXPECT_EQ(request.cachePolicy, platform::URLRequestCachePolicy::kReloadIgnoringCacheData);
  EXPECT_EQ(request.header("Content-Type"),
            "multipart/form-data; boundary=293iosfksdfkiowjksdf31jsiuwq003s02dsaffafass3qw");
  const std::string b = "293iosfksdfkiowjksdf31jsiuwq003s02dsaffafass3qw";
  // In the body the text parts come first, then the file part named "file" with an unknown content
  // type. The last boundary is closed with "--".
  EXPECT_EQ(Text(request.body),
            "--" + b + "\r\nContent-Disposition: form-data; name=\"status\"\r\n\r\nhi there\r\n--" + b +
                "\r\nContent-Disposition: form-data; name=\"access_token\"\r\n\r\nTOKEN\r\n--" + b +
                "\r\nContent-Disposition: form-data; name=\"pic\"; filename=\"file\"\r\n"
                "Content-Type: content/unknown\r\nContent-Transfer-Encoding: binary\r\n\r\n" +
                std::string("\x01\x02\x03", 3) + "\r\n--" + b + "--\r\n");

  // Text only: no multipart header, the body still opens with the boundary.
  auto text = WBHttpRequest::requestWithURL_httpMethod_params_delegate_withTag(
      "http://127.0.0.1:9/x?k=v", "PATCH", Dictionary{{"a", Value("1")}}, none, "");
  text->disconnect();
  EXPECT_EQ(text->httpMethod(), "PATCH");
  EXPECT_EQ(text->platformRequest().url, "http://127.0.0.1:9/x?k=v&a=1");
  auto asPost = WBHttpRequest::requestWithURL_httpMethod_params_delegate_withTag(
      "http://127.0.0.1:9/x", "POST", Dictionary{{"a", Value("1")}}, none, "");
  asPost->disconnect();
  EXPECT_FALSE(asPost->platformRequest().header("Content-Type"));
  // With no file, the body's last line is the boundary without the closing "--" that the file case
  // has.
  EXPECT_EQ(Text(asPost->platformRequest().body),
            "--" + b + "\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--" + b + "\r\n");

  // A file with GET stays out of the address, and says so.
  td.clearEvents();
  // Under GET the Data value is dropped from the address and only "a" remains. The log line
  // records the dropped file.
  auto get = WBHttpRequest::requestWithURL_httpMethod_params_delegate_withTag(
      "http://127.0.0.1:9/x", "get", Dictionary{{"pic", Value(Data{1})}, {"a", Value("1")}}, none, "");
  get->disconnect();
  EXPECT_EQ(get->httpMethod(), "GET");
  EXPECT_EQ(get->platformRequest().url, "http://127.0.0.1:9/x?a=1");
  auto logs = td.events("log");
  EXPECT_TRUE(std::any_of(logs.begin(), logs.end(), [](const auto& e) {
    return e.fields.get("text") == Value("can not use GET to upload a file");
  }));

  // An image travels as PNG.
  auto image = platform::Image::imageWithColor_size(*platform::Color::redColor(), {2, 2});
  auto withImage = WBHttpRequest::requestWithURL_httpMethod_params_delegate_withTag(
      "http://127.0.0.1:9/x", "POST", Dictionary{{"img", WBHttpImageParameter::value(image)}}, none, "");
  withImage->disconnect();
  const std::string body = Text(withImage->platformRequest().body);
  EXPECT_NE(body.find("name=\"img\"; filename=\"file\"\r\nContent-Type: image/png\r\n"
                      "Content-Transfer-Encoding: binary\r\n\r\n\x89PNG"),
            std::string::npos);
}

TEST_F(WeiboWebFallbackTest, TheDelegateHearsTheAnswerInOrderOrTheFailureAndNothingAfterDisconnect) {
  platform::LoopbackServer server;
  server.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("got " + req.get_param_value("a"), "text/plain");
  });
  ASSERT_TRUE(server.start().ok());
  auto log = std::make_shared<HttpLog>();
  // The delegate hears three things in order: the status, the raw data ("data 5" is the length of
  // "got 1"), and then the text.
  auto request = WBHttpRequest::requestWithURL_httpMethod_params_delegate_withTag(
      server.baseURL() + "/echo", "POST", Dictionary{{"a", Value("1")}}, log, "t");
  request.reset();  // the running request keeps itself
  Settle();
  EXPECT_EQ(log->log, (std::vector<std::string>{"response 200", "data 5", "text got 1"}));

  log->log.clear();
  auto cancelled = WBHttpRequest::requestWithURL_httpMethod_params_delegate_withTag(
      server.baseURL() + "/echo", "POST", Dictionary{{"a", Value("1")}}, log, "t");
  // Running from creation. After disconnect it is stopped, and no callback follows even once the
  // loop settles.
  EXPECT_TRUE(cancelled->isRunning());
  cancelled->disconnect();
  EXPECT_FALSE(cancelled->isRunning());
  Settle();
  EXPECT_TRUE(log->log.empty());

  // The address is expected to fail. Only a "fail <code>" line is written, with no response or
  // data lines before it.
  auto failing = WBHttpRequest::requestWithURL_httpMethod_params_delegate_withTag(
      "http://127.0.0.1:9/nothing", "GET", {}, log, "t");
  Settle();
  ASSERT_EQ(log->log.size(), 1u);
  EXPECT_EQ(log->log[0].rfind("fail ", 0), 0u);
  server.stop();
}

TEST_F(WeiboWebFallbackTest, LogOutAndInviteCallTheirEndpoints) {
  // A token from the page, as the app would hold one.
  auto auth = WBAuthorizeRequest::request();
  auth->setRedirectURI(kRedirect);
  auth->setApp(WeiboSDK3rdApp::currentApp());
  auto page = WBAuthorizeWebView::initWithAuthorizeRequest(auth);
  ASSERT_TRUE(page->show());
  Settle();
  auto link = page->linkBackWith("access_token");
  ASSERT_TRUE(link);
  // The token is read from the link the page offers, without following it, and the page is then
  // hidden.
  const std::string token = *WeiboSDK::queryValueWithName_urlString("access_token", *link);
  page->hide();

  auto log = std::make_shared<HttpLog>();
  WeiboSDK::inviteFriend_withUid_withToken_delegate_withTag("{\"text\":\"来玩\"}", "1234", token, log, "invite");
  Settle();
  // Response, data and text: three lines. The reply names the receiver as the number 1234,
  // although the uid was passed as a string.
  ASSERT_EQ(log->log.size(), 3u);
  EXPECT_NE(log->log[2].find("\"receiver_id\":1234"), std::string::npos) << log->log[2];
  log->log.clear();
  WeiboSDK::logOutWithToken_delegate_withTag(token, log, "logout");
  Settle();
  EXPECT_EQ(log->log.back(), "text {\"result\":\"true\"}");
  // Logging out revoked the token, so the services hold no live token any more.
  EXPECT_EQ(services->liveTokens(), 0u);
  auto requests = services->requests();
  // The invite went to the messages endpoint by POST, and the logout to the revoke endpoint by
  // GET, in that order.
  EXPECT_EQ(requests[requests.size() - 2], "POST m.api.weibo.com /2/messages/invite.json");
  EXPECT_EQ(requests.back(), "GET api.weibo.com /oauth2/revokeoauth2");
}

// ---- the authorisation page.

TEST_F(WeiboWebFallbackTest, ThePageAsksWithEveryParameterAndClearsTheHostsCookies) {
  // A login left from an earlier page, and a cookie of another host.
  auto jar = platform::CookieStorage::shared();
  // A domain cookie for "weibo.cn" that is not host-only also applies to open.weibo.cn, so it
  // counts as a page cookie. The page must clear it.
  platform::HTTPCookie login;
  login.name = "SUB";
  login.value = "old";
  login.domain = "weibo.cn";
  login.hostOnly = false;
  jar->setCookie(login);
  platform::HTTPCookie other;
  other.name = "keep";
  other.value = "1";
  other.domain = "example.org";
  jar->setCookie(other);
  auto auth = WBAuthorizeRequest::request();
  auth->setRedirectURI(kRedirect);
  auth->setScope("all");
  auth->setApp(WeiboSDK3rdApp::currentApp());
  auto page = WBAuthorizeWebView::initWithAuthorizeRequest(auth);
  // Parameters come in this order, and the redirect URI is fully escaped. packagename is the
  // example bundle's ID, and key_hash comes from the facade's service hosts.
  EXPECT_EQ(page->authorizeURLString(),
            "https://open.weibo.cn/oauth2/authorize?response_type=code&display=mobile"
            "&client_id=2045436852&redirect_uri=http%3A%2F%2Fcommunity.orvik.example%2Fweibo%2Fcallback"
            "&scope=all&packagename=com.orvik.community&key_hash=" +
                WeiboSDK::serviceHosts().keyHash);
  ASSERT_TRUE(page->show());
  EXPECT_TRUE(PageCookies().empty());
  // Only the page host's cookies are cleared; the other host's cookie is kept.
  EXPECT_EQ(jar->cookiesForURL("https://example.org/").size(), 1u);
  // Geometry: the application frame below the status bar, the close button
  // and the web view inside the frame.
  EXPECT_EQ(page->bounds().size, (platform::Size{320, 548}));
  EXPECT_EQ(page->center(), (platform::Point{160, 294}));
  EXPECT_EQ(page->closeButton()->frame(), platform::Rect(2, 2, 29, 29));
  EXPECT_EQ(page->webView()->frame(), platform::Rect(11, 11, 298, 527));
  EXPECT_EQ(page->modalBackgroundView()->superview(), window);
  // The indicator spins until the page has loaded.
  EXPECT_TRUE(page->indicator()->isAnimating());
  Settle();
  EXPECT_EQ(page->frame(), platform::Rect(0, 20, 320, 548));
  EXPECT_FALSE(page->indicator()->isAnimating());
  EXPECT_EQ(page->webView()->title(), "微博 - 应用授权");
  auto asked = services->authorizations();
  ASSERT_EQ(asked.size(), 1u);
  // The services report that the old login cookie was not sent with the authorise request. This
  // shows it was cleared before loading.
  EXPECT_FALSE(asked[0].cookieSent) << "an earlier login was reused";
  EXPECT_EQ(asked[0].scope, "all");
  // The page logged the browser in; closing takes that away again.
  EXPECT_EQ(PageCookies().size(), 1u);
  // Closing removes the page from its superview and clears the login the page created. Because the
  // facade opened this page, the app later hears kAuthorizationClosed.
  page->closeButtonPressed();
  EXPECT_TRUE(PageCookies().empty());
  EXPECT_FALSE(page->superview());
  EXPECT_FALSE(WBAuthorizeWebView::visiblePage());
  // Opened by the facade: the app hears -1 with no user info.
  Settle();
  ASSERT_EQ(delegate.responses.size(), 1u);
  auto closed = std::dynamic_pointer_cast<WBAuthorizeResponse>(delegate.responses[0]);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->statusCode(), WBStatusCode::kAuthorizationClosed);
  EXPECT_EQ(closed->requestID(), auth->requestID());
  EXPECT_FALSE(closed->userInfo());
}

TEST_F(WeiboWebFallbackTest, RedirectsFinishInTheFragmentOrQueryFormOnlyWithAWholeResult) {
  // Stands in for the composer the page reports to. It keeps every authorisation result so each
  // case can check that exactly one arrived.
  struct Composer : WBComposerDelegate {
    void authorizeDidFinishWithResponse(const std::shared_ptr<WBAuthorizeResponse>& r) override {
      got.push_back(r);
    }
    std::vector<std::shared_ptr<WBAuthorizeResponse>> got;
  };
  auto auth = WBAuthorizeRequest::request();
  auth->setRedirectURI(kRedirect);
  // Every case needs a fresh page, because a page delivers at most one result.
  auto make = [&](std::shared_ptr<Composer> composer) {
    auto page = WBAuthorizeWebView::initWithAuthorizeRequest(auth);
    page->setComposerDelegate(composer);
    return page;
  };
  // Calls the page's navigation decision directly as a link click. True lets the address load;
  // false means the page intercepted it.
  auto ask = [](WBAuthorizeWebView& page, const std::string& url) {
    return page.webView_shouldStartLoadWithRequest_navigationType(
        *page.webView(), platform::URLRequest{.url = url}, platform::WebViewNavigationType::kLinkClicked);
  };
  // The expiration is checked against now + 3600, which holds because the run loop clock does not
  // move while these direct calls run.
  const double now = platform::RunLoop::main().now();

  auto composer = std::make_shared<Composer>();
  auto page = make(composer);
  // Addresses without a whole result elsewhere load normally.
  EXPECT_TRUE(ask(*page, "https://open.weibo.cn/other#access_token=T"));
  EXPECT_TRUE(ask(*page, "https://open.weibo.cn/login?error=x"));
  // The fragment at the redirect has token, expiry and user ID, so it is a whole result: the page
  // intercepts it and reports status 0.
  EXPECT_FALSE(ask(*page, std::string(kRedirect) + "#access_token=T&expires_in=3600&uid=U"));
  ASSERT_EQ(composer->got.size(), 1u);
  auto ok = composer->got[0];
  EXPECT_EQ(ok->statusCode(), 0);
  EXPECT_EQ(ok->accessToken(), "T");
  EXPECT_EQ(ok->userID(), "U");
  EXPECT_DOUBLE_EQ(ok->expirationDate()->secondsSince1970, now + 3600);
  // Finished once: later redirects are not results any more.
  EXPECT_FALSE(ask(*page, std::string(kRedirect) + "#access_token=T2&expires_in=1"));
  EXPECT_EQ(composer->got.size(), 1u);

  composer = std::make_shared<Composer>();
  page = make(composer);
  // The query form is read too. An error at the redirect gives kAuthorizationFailed, with the
  // query pairs as string user info.
  EXPECT_FALSE(ask(*page, std::string(kRedirect) + "?error=access_denied&error_code=21330"));
  ASSERT_EQ(composer->got.size(), 1u);
  EXPECT_EQ(composer->got[0]->statusCode(), WBStatusCode::kAuthorizationFailed);
  EXPECT_EQ(composer->got[0]->userInfo(),
            (Dictionary{{"error", Value("access_denied")}, {"error_code", Value("21330")}}));

  // Back at the redirect address without a whole result (no token, a broken
  // fragment): a failed authorisation, never a page to load.
  for (const std::string tail : {"", "#", "#access_token=T", "#expires_in=1&uid=U", "#access_token=%ZZ&expires_in=1"}) {
    composer = std::make_shared<Composer>();
    page = make(composer);
    EXPECT_FALSE(ask(*page, kRedirect + tail)) << tail;
    ASSERT_EQ(composer->got.size(), 1u) << tail;
    EXPECT_EQ(composer->got[0]->statusCode(), WBStatusCode::kAuthorizationFailed) << tail;
    EXPECT_EQ(composer->got[0]->userInfo()->get("error"), Value("invalid_response"));
  }
  // A composer gone before the result: the page only goes away.
  page = make(std::make_shared<Composer>());
  EXPECT_FALSE(ask(*page, std::string(kRedirect) + "#access_token=T&expires_in=1"));
  // No response reaches the app delegate here, since these pages were built directly and not
  // opened through the facade.
  EXPECT_TRUE(delegate.responses.empty());
}

// ---- the composer.

TEST_F(WeiboWebFallbackTest, AllowThenSendPostsThePictureAndAnswersZeroOnce) {
  const Data icon = Icon();
  auto request = Share(icon);
  auto composer = Open(request);
  ASSERT_TRUE(composer);
  // The composer becomes the window's root while it is up, and stays in the authorising phase
  // until the page finishes.
  EXPECT_EQ(window->rootViewController(), composer);
  EXPECT_EQ(composer->phase(), WBComposerViewController::Phase::kAuthorizing);
  // Layout.
  EXPECT_EQ(composer->titleBar()->frame(), platform::Rect(0, 0, 320, 60));
  EXPECT_EQ(composer->toolBar()->frame(), platform::Rect(0, 528, 320, 40));
  EXPECT_EQ(composer->textView()->frame(), platform::Rect(0, 60, 320, 468));
  EXPECT_EQ(composer->pictureView()->frame(), platform::Rect(20, 74, 70, 70));
  EXPECT_EQ(composer->pictureView()->superview(), composer->textView());
  EXPECT_TRUE(composer->pictureView()->image());
  EXPECT_EQ(composer->countLabel()->frame(), platform::Rect(280, 10, 30, 20));
  EXPECT_EQ(composer->cancelButton()->currentTitle(), "取消");
  EXPECT_EQ(composer->sendButton()->currentTitle(), "发送");
  EXPECT_EQ(composer->textView()->text(), "Orvik 社区 http://example.org/");
  // ASCII counts half and other characters count one. The text has 26 ASCII characters, worth 13,
  // and two others, worth 2, so 140 − 2 − 13 = 125.
  EXPECT_EQ(composer->countLabel()->text(), std::to_string(140 - 2 - 13));
  auto page = WBAuthorizeWebView::visiblePage();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->webView()->title(), "微博 - 应用授权");

  // Granting closes the page and clears its cookies. The composer moves to composing and keeps the
  // token.
  Follow("access_token");
  EXPECT_FALSE(WBAuthorizeWebView::visiblePage());
  EXPECT_TRUE(PageCookies().empty());
  EXPECT_EQ(composer->phase(), WBComposerViewController::Phase::kComposing);
  ASSERT_TRUE(composer->accessToken());

  // The root is restored as soon as send is tapped, before the post completes.
  platform::SimulateTapOnView(composer->sendButton());
  EXPECT_EQ(window->rootViewController(), home);
  composer.reset();  // posting, the composer keeps itself
  Settle();
  // With a picture the post goes to the upload endpoint as a "pic" part. The byte count and type
  // show that the JPEG was sent unchanged.
  auto posts = services->posts();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].endpoint, "upload");
  EXPECT_EQ(posts[0].status, "Orvik 社区 http://example.org/");
  EXPECT_TRUE(posts[0].tokenValid);
  EXPECT_EQ(posts[0].pictureName, "pic");
  EXPECT_EQ(posts[0].pictureBytes, icon.size());
  EXPECT_EQ(posts[0].pictureType, "jpeg");
  // The answer carries status 0, the request ID and the posted text. It also carries the
  // authorisation the composer obtained, so the app can keep the token.
  auto answer = OnlyAnswer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->statusCode(), 0);
  EXPECT_EQ(answer->requestID(), request->requestID());
  EXPECT_EQ(answer->userInfo()->get("text"), Value("Orvik 社区 http://example.org/"));
  ASSERT_TRUE(answer->authResponse());
  EXPECT_TRUE(answer->authResponse()->accessToken());
  EXPECT_FALSE(WBComposerViewController::current());
  // No token in the clear in any log or trace line.
  const std::string token = *answer->authResponse()->accessToken();
  // Every event from this test is checked, including logs and network traces, and none may contain
  // the token in its debug text.
  for (const auto& e : td.events()) {
    EXPECT_EQ(platform::Value(e.fields).debugString().find(token), std::string::npos) << e.event;
  }
}

TEST_F(WeiboWebFallbackTest, WithATokenNoPageOpensAndTextOnlyGoesToUpdate) {
  // A token granted earlier, from the page itself.
  auto first = Open(Share(std::nullopt));
  // The token is taken from the link without following it. The page is then closed, which answers
  // kAuthorizationClosed and restores home.
  auto link = WBAuthorizeWebView::visiblePage()->linkBackWith("access_token");
  const std::string token = *WeiboSDK::queryValueWithName_urlString("access_token", *link);
  platform::SimulateTapOnView(WBAuthorizeWebView::visiblePage()->closeButton());
  Settle();
  ASSERT_EQ(OnlyAnswer()->statusCode(), WBStatusCode::kAuthorizationClosed);
  EXPECT_EQ(window->rootViewController(), home);
  delegate.responses.clear();

  // With a token, no page opens and the composer starts in composing.
  auto composer = Open(Share(std::nullopt, token));
  EXPECT_FALSE(WBAuthorizeWebView::visiblePage());
  EXPECT_EQ(composer->phase(), WBComposerViewController::Phase::kComposing);
  composer->textView()->typeText(" 来");
  platform::SimulateTapOnView(composer->sendButton());
  Settle();
  auto posts = services->posts();
  ASSERT_EQ(posts.size(), 1u);
  // Text only goes to the update endpoint without multipart. The answer has no authorisation
  // response, because none took place in this composer.
  EXPECT_EQ(posts[0].endpoint, "update");
  EXPECT_FALSE(posts[0].multipart);
  EXPECT_EQ(posts[0].status, "Orvik 社区 http://example.org/ 来");
  EXPECT_EQ(OnlyAnswer()->statusCode(), 0);
  EXPECT_FALSE(OnlyAnswer()->authResponse());
}

TEST_F(WeiboWebFallbackTest, TheTextShowsTheMediaAddressAndTheCountTurnsRedPastTheLimit) {
  auto request = Share(std::nullopt, std::string("t"), "看");
  auto pageObject = WBWebpageObject::object();
  pageObject->setWebpageUrl("https://example.org/p");
  request->message()->setMediaObject(pageObject);
  // A media object's address is added to the composer's text in parentheses with surrounding
  // spaces.
  EXPECT_EQ(WBComposerViewController::initialText(*request), "看( https://example.org/p )");

  // 140 ASCII characters count 70, leaving 70.
  auto composer = Open(Share(std::nullopt, std::string("t"), std::string(140 * 3 / 3, 'a')));
  EXPECT_EQ(composer->countLabel()->text(), "70");
  composer->textView()->clearTextAsTyped();
  std::string chinese;
  for (int i = 0; i < 141; ++i) chinese += "字";
  composer->textView()->typeText(chinese);
  // 141 full-count characters go one over the limit, and the count turns red.
  EXPECT_EQ(composer->countLabel()->text(), "-1");
  EXPECT_EQ(composer->countLabel()->textColor()->rgba(), platform::Color::redColor()->rgba());
  // The picture follows the text: its top stays 37 points below the text content.
  EXPECT_EQ(composer->pictureView()->frame().origin.y, composer->textView()->textContentHeight() + 37);
  composer->textView()->clearTextAsTyped();
  composer->textView()->typeText("ok");
  // Two ASCII characters count 1, and the colour returns to black.
  EXPECT_EQ(composer->countLabel()->text(), "139");
  EXPECT_EQ(composer->countLabel()->textColor()->rgba(), platform::Color::blackColor()->rgba());

  // Typing brought the keyboard up: the tool bar sits on it and the text
  // fills the space between the bars; the keyboard button puts it down.
  EXPECT_EQ(composer->toolBar()->frame(), platform::Rect(0, 568 - 40 - 216, 320, 40));
  EXPECT_EQ(composer->textView()->frame(), platform::Rect(0, 60, 320, 568 - 40 - 216 - 60));
  platform::SimulateTapOnView(composer->keyboardButton());
  EXPECT_EQ(composer->toolBar()->frame(), platform::Rect(0, 528, 320, 40));
  EXPECT_EQ(composer->textView()->frame(), platform::Rect(0, 60, 320, 468));

  // Over the limit it still sends; the service refuses and the app hears -8
  // with the reply.
  composer->textView()->typeText(chinese);
  platform::SimulateTapOnView(composer->sendButton());
  Settle();
  auto answer = OnlyAnswer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->statusCode(), WBStatusCode::kComposerPostFailed);
  // The token "t" was never granted: the service says so first.
  EXPECT_EQ(answer->userInfo()->get("error_code"), Value(21332));
}

TEST_F(WeiboWebFallbackTest, DenyAnswersMinusThreeAndCancelAnswersNothing) {
  auto request = Share(Icon());
  Open(request);
  // Denial answers kAuthorizationFailed with the error fields from the link. The composer goes
  // away and the page cookies are cleared.
  Follow("error");
  auto denied = OnlyAnswer();
  ASSERT_TRUE(denied);
  EXPECT_EQ(denied->statusCode(), WBStatusCode::kAuthorizationFailed);
  EXPECT_EQ(denied->requestID(), request->requestID());
  EXPECT_EQ(denied->userInfo()->get("error"), Value("access_denied"));
  EXPECT_EQ(denied->userInfo()->get("error_code"), Value("21330"));
  EXPECT_EQ(window->rootViewController(), home);
  EXPECT_TRUE(PageCookies().empty());
  delegate.responses.clear();

  // Allowing and then cancelling posts nothing and answers nothing. The composer held by the test
  // reports the cancelled phase.
  auto composer = Open(Share(Icon()));
  Follow("access_token");
  platform::SimulateTapOnView(composer->cancelButton());
  Settle();
  EXPECT_EQ(window->rootViewController(), home);
  EXPECT_TRUE(delegate.responses.empty());
  EXPECT_TRUE(services->posts().empty());
  EXPECT_EQ(composer->phase(), WBComposerViewController::Phase::kCancelled);
}

TEST_F(WeiboWebFallbackTest, FailedPostsAnswerMinusEightOnceWithTheReplyOrTheError) {
  struct Case {
    peers::WeiboWebServices::Answer answer;
    std::optional<Data> picture;
  };
  // Each case opens and authorises a composer, then sends with a different service behaviour. The
  // app must hear kComposerPostFailed exactly once, with the service's reply, the network error,
  // or nothing.
  std::vector<Case> cases = {{peers::WeiboWebServices::Answer::kError, Icon()},
                             {peers::WeiboWebServices::Answer::kNotJSON, std::nullopt},
                             {peers::WeiboWebServices::Answer::kDrop, std::nullopt},
                             // A picture that cannot be read: refused by the service.
                             {peers::WeiboWebServices::Answer::kOk, Data{'n', 'o', 't'}}};
  for (const auto& c : cases) {
    delegate.responses.clear();
    services->setAnswer(c.answer);
    auto composer = Open(Share(c.picture));
    // Only the unreadable picture is three bytes long. The composer shows no image for it and
    // marks it unreadable in its state.
    if (c.picture && c.picture->size() == 3) {
      EXPECT_FALSE(composer->pictureView()->image());
      EXPECT_EQ(composer->stateJSON()["picture"], Value("unreadable"));
    }
    Follow("access_token");
    platform::SimulateTapOnView(composer->sendButton());
    Settle();
    auto answer = OnlyAnswer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->statusCode(), WBStatusCode::kComposerPostFailed);
    // The composer records the status it answered, and it matches what the delegate received.
    EXPECT_EQ(composer->answeredStatusCode(), WBStatusCode::kComposerPostFailed);
    switch (c.answer) {
      case peers::WeiboWebServices::Answer::kError:
        EXPECT_EQ(answer->userInfo()->get("error_code"), Value(20019));
        break;
      case peers::WeiboWebServices::Answer::kNotJSON:
        EXPECT_FALSE(answer->userInfo());
        break;
      case peers::WeiboWebServices::Answer::kDrop: {
        ASSERT_TRUE(answer->userInfo());
        // A dropped connection answers with the error's information. The failing address is in it,
        // with the token replaced by "<redacted>".
        const std::string url = answer->userInfo()->get("NSErrorFailingURLStringKey").toString().value_or("");
        EXPECT_NE(url.find("access_token=<redacted>"), std::string::npos) << url;
        break;
      }
      case peers::WeiboWebServices::Answer::kOk:
        EXPECT_EQ(answer->userInfo()->get("error_code"), Value(20005));
        break;
    }
  }
  // The network gone before the post.
  delegate.responses.clear();
  services->setAnswer(peers::WeiboWebServices::Answer::kOk);
  auto composer = Open(Share(std::nullopt));
  Follow("access_token");
  // The network is turned off after authorisation but before send, so only the post fails.
  ASSERT_TRUE(td.device().setNetworkState(platform::NetworkState::kOff).ok());
  platform::SimulateTapOnView(composer->sendButton());
  Settle();
  ASSERT_TRUE(OnlyAnswer());
  EXPECT_EQ(OnlyAnswer()->statusCode(), WBStatusCode::kComposerPostFailed);
}

// Closing the page before authorisation answers kAuthorizationClosed with no user info. The
// composer goes away with the page, and the page cookies are cleared.
TEST_F(WeiboWebFallbackTest, ClosingThePageAnswersMinusOneAndRemovesTheComposer) {
  auto request = Share(Icon());
  auto composer = Open(request);
  platform::SimulateTapOnView(WBAuthorizeWebView::visiblePage()->closeButton());
  Settle();
  auto answer = OnlyAnswer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->statusCode(), WBStatusCode::kAuthorizationClosed);
  EXPECT_FALSE(answer->userInfo());
  EXPECT_EQ(window->rootViewController(), home);
  EXPECT_FALSE(WBAuthorizeWebView::visiblePage());
  EXPECT_TRUE(PageCookies().empty());
}

}  // namespace
}  // namespace orvik::weibo
