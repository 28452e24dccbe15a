/*
 * Shows Weibo's authorisation page in a modal web view, watches every navigation for a result in
 * the address, and turns that result into a WBAuthorizeResponse. The order is fixed:
 * initWithAuthorizeRequest builds the views, show puts the page in the host window and runs a
 * three-step pop animation whose end starts loading, and hide takes it all down again. finished_
 * lets exactly one result through, whether it comes from the page, the close button or a redirect.
 * A per-app-context VisiblePageState keeps a weak pointer to the page on screen. Cookies for the
 * open-platform host are cleared both on show and on hide.
 */
#include "bridges/weibo/wb_authorize_web_view.h"

#include <cmath>

#include "bridges/weibo/wb_authorize_request.h"
#include "bridges/weibo/wb_authorize_response.h"
#include "bridges/weibo/wb_screen_trace.h"
#include "bridges/weibo/weibo_sdk.h"
#include "bridges/weibo/weibo_sdk_3rd_app.h"
#include "platform/device/app_context.h"
#include "platform/device/device.h"
#include "platform/foundation/text.h"
#include "platform/foundation/url.h"
#include "platform/net/cookie_storage.h"
#include "platform/runtime/run_loop.h"
#include "platform/runtime/trace.h"
#include "platform/ui/image.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace orvik::weibo {

namespace {

// The app frame starts this many points below the screen top and is this many points shorter than
// the screen.
constexpr double kStatusBarHeight = 20;

// The page on screen in this app's process.
struct VisiblePageState {
  // Weak, so this state never keeps a page alive; hide clears it only when it still points to the
  // page being hidden.
  std::weak_ptr<WBAuthorizeWebView> page;
};

// Looked up from the current app context, so each context keeps its own visible page.
std::shared_ptr<VisiblePageState> VisiblePage() {
  return platform::AppContext::Current()->get<VisiblePageState>();
}

// Without a device, the default system version string is parsed instead; layout and rotation both
// branch on whether this is below 8.0.
double SystemVersion() {
  auto device = platform::Device::current();
  return device ? device->systemVersionFloatValue()
                : platform::VersionFloatValue(platform::Device::kDefaultSystemVersion);
}

// With no device this is false, so the phone layout is used.
bool IsPad() {
  auto device = platform::Device::current();
  return device && platform::StartsWith(device->model(), "iPad");
}

// Prefers the key window, then the first window; a null result makes show fail.
std::shared_ptr<platform::Window> HostWindow() {
  if (auto key = platform::Window::keyWindow()) return key;
  auto windows = platform::Window::windows();
  return windows.empty() ? nullptr : windows.front();
}

bool IsLandscape(WBInterfaceOrientation o) {
  return o == WBInterfaceOrientation::kLandscapeLeft || o == WBInterfaceOrientation::kLandscapeRight;
}

// The result parameters of a returning address's text.
struct ResultValues {
  std::optional<std::string> error, errorCode, accessToken, expiresIn;
  // Both halves are needed: error without error_code is not an error, and access_token without
  // expires_in is not a token, so a half result counts as neither.
  bool isError() const { return error && errorCode; }
  bool isToken() const { return accessToken && expiresIn; }
};

// Looks up the four names in whatever text it is given, which is a fragment or a query cut from
// the address.
ResultValues ReadResult(const std::string& text) {
  ResultValues v;
  v.error = WeiboSDK::queryValueWithName_urlString("error", text);
  v.errorCode = WeiboSDK::queryValueWithName_urlString("error_code", text);
  v.accessToken = WeiboSDK::queryValueWithName_urlString("access_token", text);
  v.expiresIn = WeiboSDK::queryValueWithName_urlString("expires_in", text);
  return v;
}

}  // namespace

// Starts with an empty frame; sizeToFitOrientation gives the real size before the page is shown.
WBAuthorizeWebView::WBAuthorizeWebView() : View(platform::Rect()) {}

WBAuthorizeWebView::~WBAuthorizeWebView() = default;

std::shared_ptr<WBAuthorizeWebView> WBAuthorizeWebView::initWithAuthorizeRequest(
    std::shared_ptr<WBAuthorizeRequest> request) {
  // The request is stored before build runs, and the page is already owned by the shared pointer
  // when build hands self() to the web view and the close button.
  std::shared_ptr<WBAuthorizeWebView> page(new WBAuthorizeWebView());
  page->request_ = std::move(request);
  page->build();
  return page;
}

void WBAuthorizeWebView::build() {
  setBackgroundColor(platform::Color::clearColor());
  // The frame: grey 0.3 at 0.8 inside a stroke of opaque grey 0.3.
  frameView_ = std::make_shared<platform::View>();
  frameView_->setBackgroundColor(platform::Color::colorWithWhite_alpha(0.3, 0.8));
  frameView_->layer().setBorderColor(platform::Color::colorWithWhite_alpha(0.3, 1));
  frameView_->layer().setBorderWidth(1);
  frameView_->setUserInteractionEnabled(false);
  addSubview(frameView_);

  // The page is the web view's delegate, so every navigation passes through
  // webView_shouldStartLoadWithRequest_navigationType.
  webView_ = std::make_shared<platform::WebView>();
  webView_->setDelegate(std::weak_ptr<platform::WebViewDelegate>(
      std::shared_ptr<platform::WebViewDelegate>(self())));
  addSubview(webView_);

  closeButton_ = platform::Button::buttonWithType(platform::ButtonType::kCustom);
  closeButton_->setImage_forState(platform::Image::imageNamed(kCloseImage),
                                  platform::kControlStateNormal);
  closeButton_->setTitleColor_forState(
      platform::Color::colorWithRed_green_blue_alpha(0.655, 0.722, 0.847, 1),
      platform::kControlStateNormal);
  closeButton_->setTitleColor_forState(platform::Color::whiteColor(),
                                       platform::kControlStateHighlighted);
  closeButton_->titleLabel()->setFont(platform::Font::boldSystemFontOfSize(12));
  // The close action captures a weak pointer, so the button never keeps the page alive, and a
  // press after release does nothing.
  std::weak_ptr<WBAuthorizeWebView> weak = self();
  closeButton_->addTarget_action_forControlEvents(
      weak,
      [weak](platform::Control&) {
        if (auto page = weak.lock()) page->closeButtonPressed();
      },
      platform::kControlEventTouchUpInside);
  addSubview(closeButton_);

  // Child frames are left unset here; sizeToFitOrientation places every child.
  indicator_ = std::make_shared<platform::ActivityIndicatorView>(
      platform::ActivityIndicatorViewStyle::kGray);
  addSubview(indicator_);
}

// On iPad the page takes 60% of the app frame, otherwise all of it, floored and centred at the
// ceiled half. Example: 768×1004 at y 20 gives floor(460.8)=460 by floor(602.4)=602, centre (384,
// 522), so rect (154, 221, 460, 602). Below 8.0 a landscape orientation swaps these to 602×460,
// because the rotation transform turns it back.
platform::Rect WBAuthorizeWebView::frameForOrientation(const platform::Rect& appFrame, bool pad,
                                                       WBInterfaceOrientation orientation,
                                                       double systemVersion) {
  const double f = pad ? 0.6 : 1.0;
  double width = std::floor(appFrame.size.width * f);
  double height = std::floor(appFrame.size.height * f);
  if (IsLandscape(orientation) && systemVersion < 8.0) std::swap(width, height);
  const double cx = appFrame.origin.x + std::ceil(appFrame.size.width / 2);
  const double cy = appFrame.origin.y + std::ceil(appFrame.size.height / 2);
  return platform::Rect(cx - width / 2, cy - height / 2, width, height);
}

platform::AffineTransform WBAuthorizeWebView::transformForOrientation(
    WBInterfaceOrientation orientation, double systemVersion) {
  // From 8.0 on the view is never rotated by hand; below it, each orientation other than portrait
  // gets its own fixed rotation.
  if (systemVersion >= 8.0) return platform::AffineTransform::Identity();
  switch (orientation) {
    case WBInterfaceOrientation::kPortraitUpsideDown:
      return platform::AffineTransform::MakeRotation(-M_PI);
    case WBInterfaceOrientation::kLandscapeRight:
      return platform::AffineTransform::MakeRotation(M_PI / 2);
    case WBInterfaceOrientation::kLandscapeLeft:
      return platform::AffineTransform::MakeRotation(M_PI * 1.5);
    default:
      return platform::AffineTransform::Identity();
  }
}

void WBAuthorizeWebView::sizeToFitOrientation(WBInterfaceOrientation orientation) {
  const platform::Rect screen = platform::MainScreenBounds();
  const platform::Rect appFrame(0, kStatusBarHeight, screen.size.width,
                                screen.size.height - kStatusBarHeight);
  const platform::Rect frame = frameForOrientation(appFrame, IsPad(), orientation, SystemVersion());
  // Sized and centred without the rotation, which is applied on top.
  setTransform(platform::AffineTransform::Identity());
  setFrame(frame);
  // Recorded so popStep rotates to match and deviceOrientationDidChange can skip a repeat of the
  // same orientation.
  previousOrientation_ = orientation;
  const double w = frame.size.width, h = frame.size.height;
  // The frame view is inset 10 at the sides and 11 at the top, the web view 11 at the sides; both
  // leave 10 at the bottom. Example: 320×460 gives a frame view of (10, 11, 300, 439) and a web
  // view of (11, 11, 298, 439).
  frameView_->setFrame(platform::Rect(10, 11, w - 20, h - 21));
  closeButton_->setFrame(platform::Rect(2, 2, 29, 29));
  webView_->setFrame(platform::Rect(11, 11, w - 22, h - 21));
  indicator_->setCenter({w / 2, h / 2});
}

bool WBAuthorizeWebView::show() {
  auto window = HostWindow();
  // Without a window nothing is changed and the caller learns that the page was not shown.
  if (!window) return false;
  // Cleared before loading, so the page cannot reuse cookies from an earlier sign-in on the host.
  cleanCookies();
  sizeToFitOrientation(WBInterfaceOrientation::kPortrait);
  // A clear view over the whole window bounds holds the page.
  modalBackground_ = std::make_shared<platform::View>(window->bounds());
  modalBackground_->setBackgroundColor(platform::Color::clearColor());
  window->addSubview(modalBackground_);
  modalBackground_->addSubview(self());
  shown_ = true;
  VisiblePage()->page = self();
  TraceWeiboScreen("weibo-authorize-page", "shown",
                   {{"url", platform::Value(platform::RedactURLForTrace(authorizeURLString()))}});
  // Loading waits until the pop animation has finished.
  popStep(0);
  indicator_->startAnimating();
  std::weak_ptr<WBAuthorizeWebView> weak = self();
  orientationObserver_ = platform::ScopedObserver(
      platform::NotificationCenter::defaultCenter(),
      platform::NotificationCenter::defaultCenter().addObserver(
          kOrientationNotification, [weak](const platform::Notification& n) {
            auto page = weak.lock();
            if (!page) return;
            auto o = n.userInfo.get("orientation").toInteger();
            // Only integer values 1 to 4 are cast to an orientation; any other value, or a missing
            // one, is ignored.
            if (o && *o >= 1 && *o <= 4) {
              page->deviceOrientationDidChange(static_cast<WBInterfaceOrientation>(*o));
            }
          }));
  return true;
}

// Step 0 first shrinks the page to 0.001, then animates it to 1.1 in 0.2 s, to 0.9 in 0.15 s and
// to 1.0 in 0.15 s, each scale on top of the rotation. Each completion calls the next step through
// a weak pointer, so a released page ends the chain, and step 3 loads.
void WBAuthorizeWebView::popStep(int step) {
  static constexpr double kScales[] = {1.1, 0.9, 1.0};
  static constexpr double kDurations[] = {0.2, 0.15, 0.15};
  const platform::AffineTransform rotation =
      transformForOrientation(previousOrientation_, SystemVersion());
  if (step == 0) setTransform(rotation.concat(platform::AffineTransform::MakeScale(0.001, 0.001)));
  if (step > 2) {
    // Only a page still up loads.
    if (shown_ && !finished_) load();
    return;
  }
  std::weak_ptr<WBAuthorizeWebView> weak = self();
  platform::View::animateWithDuration_animations_completion(
      kDurations[step],
      [weak, rotation, step] {
        if (auto page = weak.lock())
          page->setTransform(rotation.concat(
              platform::AffineTransform::MakeScale(kScales[step], kScales[step])));
      },
      [weak, step](bool) {
        if (auto page = weak.lock()) page->popStep(step + 1);
      });
}

void WBAuthorizeWebView::deviceOrientationDidChange(WBInterfaceOrientation orientation) {
  // Does nothing while hidden or when the orientation is unchanged.
  if (!shown_ || orientation == previousOrientation_) return;
  std::weak_ptr<WBAuthorizeWebView> weak = self();
  platform::View::animateWithDuration_animations(0.3, [weak, orientation] {
    auto page = weak.lock();
    if (!page) return;
    // sizeToFitOrientation resets the transform to identity, so the rotation has to be set again
    // after it.
    page->sizeToFitOrientation(orientation);
    page->setTransform(transformForOrientation(orientation, SystemVersion()));
  });
  // The page's body gets orientation 90 in landscape and loses the attribute otherwise.
  webView_->stringByEvaluatingJavaScriptFromString(
      IsLandscape(orientation) ? "document.body.setAttribute('orientation', 90);"
                               : "document.body.removeAttribute('orientation');");
}

platform::Dictionary WBAuthorizeWebView::authorizeParameters() const {
  // response_type, display and key_hash are always set; client_id, redirect_uri, scope and
  // packagename are set only when the request and app hold them.
  platform::Dictionary params;
  params.set("response_type", "code");
  params.set("display", "mobile");
  const auto& app = request_ ? request_->app() : nullptr;
  if (app && app->appKey()) params.set("client_id", *app->appKey());
  if (request_ && request_->redirectURI()) params.set("redirect_uri", *request_->redirectURI());
  if (request_ && request_->scope()) params.set("scope", *request_->scope());
  if (app && app->bundleID()) params.set("packagename", *app->bundleID());
  params.set("key_hash", WeiboSDK::serviceHosts().keyHash);
  return params;
}

std::string WBAuthorizeWebView::authorizeURLString() const {
  // A serialisation that fails yields an empty string.
  return WeiboSDK::serializeURLString_withParams(WeiboSDK::serviceHosts().authorizeURL(),
                                                 authorizeParameters())
      .value_or("");
}

void WBAuthorizeWebView::load() {
  webView_->loadRequest(platform::URLRequest{.url = authorizeURLString()});
}

void WBAuthorizeWebView::cleanCookies() {
  auto storage = platform::CookieStorage::shared();
  if (!storage) return;
  // The host is lowercased before the comparison.
  const std::string host = platform::ToLower(WeiboSDK::serviceHosts().openPlatformWebHost);
  for (const auto& cookie : storage->cookies()) {
    // Every cookie the host would be sent, whatever its path or security.
    const std::string& domain = cookie.domain;
    // Matches a cookie for exactly this host, or a domain cookie whose domain the host ends in
    // after a dot. Example: host a.example.com matches a domain cookie for example.com, but not a
    // host-only one.
    const bool matches = domain == host || (!cookie.hostOnly && platform::EndsWith(host, "." + domain));
    if (matches) storage->deleteCookie(cookie.name, cookie.domain, cookie.path);
  }
}

std::optional<std::string> WBAuthorizeWebView::fixedUrlStringFromURL_withSplitString(
    const std::string& url, const std::string& split) {
  // Cuts at the last occurrence, so "r?x#a=1" split on "#" gives "a=1"; without the split string
  // the result is absent.
  const size_t at = url.rfind(split);
  if (at == std::string::npos) return std::nullopt;
  return url.substr(at + split.size());
}

bool WBAuthorizeWebView::webView_shouldStartLoadWithRequest_navigationType(
    platform::WebView&, const platform::URLRequest& request, platform::WebViewNavigationType) {
  // Once a result has been delivered, every later navigation is refused.
  if (finished_) return false;
  const std::string& address = request.url;
  std::optional<std::string> text;
  ResultValues values;
  // The fragment is read first; the query is read only when the fragment gave no complete result,
  // and it then replaces the text that is parsed.
  if (auto fragment = fixedUrlStringFromURL_withSplitString(address, "#")) {
    text = fragment;
    values = ReadResult(*fragment);
  }
  if (!values.isError() && !values.isToken()) {
    if (auto query = fixedUrlStringFromURL_withSplitString(address, "?")) {
      text = query;
      values = ReadResult(*query);
    }
  }
  // Error wins over token when both appear. The matched text is parsed as the response's user
  // info, and the page does not load the address.
  if (values.isError()) {
    authorizeDidFinishWithResponseCode_info(
        WBStatusCode::kAuthorizationFailed,
        WeiboSDK::queryDictionaryOfURLQuery_usingEncoding(*text, "UTF-8"));
    return false;
  }
  if (values.isToken()) {
    authorizeDidFinishWithResponseCode_info(
        WBStatusCode::kSuccess, WeiboSDK::queryDictionaryOfURLQuery_usingEncoding(*text, "UTF-8"));
    return false;
  }
  // The redirect address belongs to this app, not to the page: one that
  // came back without a whole result (no token, a broken fragment) is a
  // failed authorisation, never a page to load.
  const auto redirect = request_ ? request_->redirectURI() : std::nullopt;
  // An empty redirect address is skipped, because every address starts with an empty prefix.
  if (redirect && !redirect->empty() && platform::StartsWith(address, *redirect)) {
    platform::Dictionary info{{"error", platform::Value("invalid_response")},
                              {"error_description",
                               platform::Value("the redirect carried neither a token nor an error")}};
    authorizeDidFinishWithResponseCode_info(WBStatusCode::kAuthorizationFailed, std::move(info));
    return false;
  }
  // Every other address is an ordinary page step, so the web view loads it.
  return true;
}

void WBAuthorizeWebView::webViewDidFinishLoad(platform::WebView& webView) {
  indicator_->stopAnimating();
  auto scroll = webView.scrollView();
  // Centres the content horizontally; 22 is the web view's combined side insets. Example: content
  // 320 wide in bounds 320 gives an offset of 11.
  const double x = (scroll->contentSize().width - bounds().size.width + 22) / 2;
  scroll->setContentOffset({x, scroll->contentOffset().y});
}

void WBAuthorizeWebView::webView_didFailLoadWithError(platform::WebView&, const platform::Error&) {
  // A failed load only stops the spinner; the page stays up and no response is sent.
  indicator_->stopAnimating();
}

void WBAuthorizeWebView::closeButtonPressed() {
  authorizeDidFinishWithResponseCode_info(WBStatusCode::kAuthorizationClosed, std::nullopt);
}

void WBAuthorizeWebView::authorizeDidFinishWithResponseCode_info(
    int64_t code, std::optional<platform::Dictionary> info) {
  // Only the first call gets past here; every later result is dropped.
  if (finished_) return;
  finished_ = true;
  // Holds the page alive while the delegate or the SDK, which may hide it, handles the response.
  auto keep = self();
  auto response = WBAuthorizeResponse::response();
  response->setStatusCode(code);
  response->setUserInfo(info);
  if (code == WBStatusCode::kSuccess && info) {
    response->setUserID(info->get("uid").toString());
    response->setAccessToken(info->get("access_token").toString());
    // A missing expires_in reads as "0" and text that is not a number also gives 0 from atof; a
    // non-finite value is treated as 0. Example: "3600" gives now + 3600.
    const double seconds =
        std::atof(info->get("expires_in").toString().value_or("0").c_str());
    response->setExpirationDate(
        platform::Date{platform::RunLoop::main().now() + (std::isfinite(seconds) ? seconds : 0)});
  }
  TraceWeiboScreen("weibo-authorize-page", "finished",
                   {{"statusCode", platform::Value(code)},
                    {"userInfo", info ? platform::Value(RedactedUserInfo(*info)) : platform::Value()}});
  // With a composer delegate the response goes to that delegate and carries no request ID; if the
  // delegate has already gone, the page only hides itself.
  if (hasComposerDelegate_) {
    if (auto delegate = composerDelegate()) {
      delegate->authorizeDidFinishWithResponse(response);
    } else {
      hide();
    }
    return;
  }
  // The request ID lets the SDK match the response to the request that opened this page.
  response->setRequestID(request_ ? request_->requestID() : std::nullopt);
  WeiboSDK::didReceiveAuthorizeResponse_fromAuthorizeWebView(response, this);
}

void WBAuthorizeWebView::hide() {
  cleanCookies();
  // Dropping the observer stops the orientation callbacks before the views are removed.
  orientationObserver_.reset();
  webView_->stopLoading();
  // Keeps the page alive while it leaves its superviews, since the background may hold the last
  // reference.
  auto keep = self();
  if (modalBackground_) modalBackground_->removeFromSuperview();
  removeFromSuperview();
  modalBackground_.reset();
  // Records "hidden" once per show, so a second hide records nothing.
  if (shown_) {
    shown_ = false;
    TraceWeiboScreen("weibo-authorize-page", "hidden");
  }
  auto visible = VisiblePage();
  // Clears the slot only when it still points to this page, so hiding an old page never clears a
  // newer one.
  if (visible->page.lock().get() == this) visible->page.reset();
}

// Returns the first link in the page that carries the named parameter, checking only links that
// start with the redirect address when the request has one, and checking any link when it has
// none.
std::optional<std::string> WBAuthorizeWebView::linkBackWith(const std::string& parameter) const {
  const auto redirect = request_ ? request_->redirectURI() : std::nullopt;
  for (const auto& link : webView_->linkURLs()) {
    if (redirect && !platform::StartsWith(link, *redirect)) continue;
    if (WeiboSDK::queryValueWithName_urlString(parameter, link)) return link;
  }
  return std::nullopt;
}

std::shared_ptr<WBAuthorizeWebView> WBAuthorizeWebView::visiblePage() {
  return VisiblePage()->page.lock();
}

void WBAuthorizeWebView::addJSONMembers(platform::Dictionary& out) const {
  // The redirect address is written as a null value when it is absent.
  out.set("redirectURI", request_ && request_->redirectURI() ? platform::Value(*request_->redirectURI())
                                                            : platform::Value());
  out.set("finished", finished_);
}

}  // namespace orvik::weibo
