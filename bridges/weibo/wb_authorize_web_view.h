// The web authorisation page: a pop-up web view over the whole
// window that loads Weibo's OAuth 2 page and watches the addresses the page
// is about to load for the result: "access_token" with "expires_in", or
// "error" with "error_code", in the fragment or else the query. The result
// goes to the composer when one opened the page, else through the facade to
// this app as a WBAuthorizeResponse. The cookies of the open-platform host
// are deleted on the way in and out, so no earlier login is reused.
//
// Main thread only. While shown the page keeps itself alive (the window
// holds it); hide() lets it go.
#ifndef ORVIK_BRIDGES_WEIBO_WB_AUTHORIZE_WEB_VIEW_H_
#define ORVIK_BRIDGES_WEIBO_WB_AUTHORIZE_WEB_VIEW_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bridges/weibo/weibo_sdk_fallback_screens.h"
#include "platform/foundation/value.h"
#include "platform/runtime/notification_center.h"
#include "platform/ui/activity_indicator_view.h"
#include "platform/ui/button.h"
#include "platform/ui/web_view.h"

namespace orvik::weibo {

class WBAuthorizeRequest;
class WBAuthorizeResponse;

class WBComposerDelegate {
 public:
  virtual ~WBComposerDelegate() = default;
  virtual void authorizeDidFinishWithResponse(
      const std::shared_ptr<WBAuthorizeResponse>& response) = 0;
};

enum class WBInterfaceOrientation : int64_t {
  kPortrait = 1,
  kPortraitUpsideDown = 2,
  kLandscapeRight = 3,
  kLandscapeLeft = 4,
};

class WBAuthorizeWebView : public platform::View,
                           public platform::WebViewDelegate,
                           public WeiboSDKFallbackPage {
 public:
  static constexpr const char* kCloseImage = "WeiboSDK.bundle/images/close.png";
  static constexpr const char* kOrientationNotification = "UIDeviceOrientationDidChangeNotification";

  static std::shared_ptr<WBAuthorizeWebView> initWithAuthorizeRequest(
      std::shared_ptr<WBAuthorizeRequest> request);
  ~WBAuthorizeWebView() override;
  std::string className() const override { return "WBAuthorizeWebView"; }

  const std::shared_ptr<WBAuthorizeRequest>& authorizeRequest() const { return request_; }
  // Not owned; absent when the facade opened the page.
  std::shared_ptr<WBComposerDelegate> composerDelegate() const { return composerDelegate_.lock(); }
  void setComposerDelegate(std::weak_ptr<WBComposerDelegate> delegate) {
    composerDelegate_ = std::move(delegate);
    hasComposerDelegate_ = true;
  }

  // Clears the cookies, sizes the page, puts it over the window and pops it
  // up; the authorisation address loads when the pop ends. False when there
  // is no window to show it in.
  bool show();
  // Clears the cookies again and takes the page off the window.
  void hide() override;
  // Loads the authorisation address.
  void load();
  // The authorisation address: the open-platform host's "/oauth2/authorize"
  // with every parameter of the request.
  std::string authorizeURLString() const;
  // The same address's parameters, in order.
  platform::Dictionary authorizeParameters() const;

  // The close button's action: finishes with -1.
  void closeButtonPressed();
  // Deletes every stored cookie of the open-platform web host.
  static void cleanCookies();
  // The text after the last `split` in `url`, or absent without one.
  static std::optional<std::string> fixedUrlStringFromURL_withSplitString(const std::string& url,
                                                                          const std::string& split);
  // Ends the page with a result (once; later calls do nothing).
  void authorizeDidFinishWithResponseCode_info(int64_t code,
                                               std::optional<platform::Dictionary> info);

  // platform::WebViewDelegate
  bool webView_shouldStartLoadWithRequest_navigationType(platform::WebView& webView,
                                                         const platform::URLRequest& request,
                                                         platform::WebViewNavigationType type) override;
  void webViewDidFinishLoad(platform::WebView& webView) override;
  void webView_didFailLoadWithError(platform::WebView& webView, const platform::Error& error) override;

  // Geometry (sizeToFitOrientation:): the frame for the application frame
  // `appFrame`, an iPad or not, the orientation and the system version.
  static platform::Rect frameForOrientation(const platform::Rect& appFrame, bool pad,
                                            WBInterfaceOrientation orientation,
                                            double systemVersion);
  static platform::AffineTransform transformForOrientation(WBInterfaceOrientation orientation,
                                                           double systemVersion);
  void sizeToFitOrientation(WBInterfaceOrientation orientation);
  // The device orientation changed (nothing moves for the one remembered).
  void deviceOrientationDidChange(WBInterfaceOrientation orientation);

  const std::shared_ptr<platform::WebView>& webView() const { return webView_; }
  const std::shared_ptr<platform::Button>& closeButton() const { return closeButton_; }
  const std::shared_ptr<platform::ActivityIndicatorView>& indicator() const { return indicator_; }
  const std::shared_ptr<platform::View>& modalBackgroundView() const { return modalBackground_; }
  bool isShown() const { return shown_; }
  bool isFinished() const { return finished_; }
  // The links of the page on screen that lead back to the redirect address:
  // the one carrying a token (what "Allow" does) or an error ("Deny").
  std::optional<std::string> linkBackWith(const std::string& parameter) const;

  // The page on screen while one is shown, for scripts and `show`.
  static std::shared_ptr<WBAuthorizeWebView> visiblePage();

 protected:
  // "redirectURI", "finished".
  void addJSONMembers(platform::Dictionary& out) const override;

 private:
  WBAuthorizeWebView();
  void build();
  void popStep(int step);
  std::shared_ptr<WBAuthorizeWebView> self() { return sharedAs<WBAuthorizeWebView>(); }

  std::shared_ptr<WBAuthorizeRequest> request_;
  std::weak_ptr<WBComposerDelegate> composerDelegate_;
  bool hasComposerDelegate_ = false;
  std::shared_ptr<platform::WebView> webView_;
  std::shared_ptr<platform::View> frameView_;
  std::shared_ptr<platform::Button> closeButton_;
  std::shared_ptr<platform::ActivityIndicatorView> indicator_;
  std::shared_ptr<platform::View> modalBackground_;
  WBInterfaceOrientation previousOrientation_ = WBInterfaceOrientation::kPortrait;
  platform::ScopedObserver orientationObserver_;
  bool shown_ = false;
  bool finished_ = false;
};

}  // namespace orvik::weibo

#endif  // ORVIK_BRIDGES_WEIBO_WB_AUTHORIZE_WEB_VIEW_H_
