// The app's only screen: the configured site in a full-screen web view under
// the status bar, a back button, an image shown in place of a page that
// failed to load, and the radial menu (Home, Refresh, Share). Scrolling the
// page down fades the menu and the back button out; scrolling up brings
// them back. Share opens the share sheet and dispatches the chosen target.
#ifndef ORVIK_APP_VIEW_CONTROLLER_H_
#define ORVIK_APP_VIEW_CONTROLLER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/ov_tool_bar.h"
#include "app/radial_menu/radial_menu.h"
#include "platform/foundation/value.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/button.h"
#include "platform/ui/image.h"
#include "platform/ui/image_view.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/web_view.h"

namespace orvik::app {

// What a share sends, gathered from the screen before the target's bridge
// builds its message.
struct ShareContent {
  int64_t target = 0;
  platform::ImagePtr icon;                 // null when the bundle has none
  std::optional<platform::Data> iconJPEG;  // quality 0.8; absent without an icon
  std::string pageUrl;                     // "" before a page was shown
  std::string pageTitle;                   // "" for a page without a title
};

class ViewController : public platform::ViewController,
                       public platform::WebViewDelegate,
                       public platform::ScrollViewDelegate,
                       public RadialMenuDelegate,
                       public platform::AlertViewDelegate {
 public:
  // The share targets' numbers (the share sheet's button tags).
  static constexpr int64_t kShareWeChatMoments = 1;
  static constexpr int64_t kShareWeChatChat = 2;
  static constexpr int64_t kShareWeibo = 3;
  static constexpr int64_t kShareQQ = 4;

  ViewController() = default;
  ~ViewController() override;
  std::string className() const override { return "ViewController"; }

  void viewDidLoad() override;
  platform::StatusBarStyle preferredStatusBarStyle() const override {
    return platform::StatusBarStyle::kLightContent;
  }

  // The site's address: config.ov's "key", the vendor's home page when the
  // resource cannot be read; absent when the configuration has no "key".
  // Computed once.
  std::optional<std::string> basicUrlString();
  void setBasicUrlString(std::optional<std::string> url) { basicUrlString_ = std::move(url); }

  void webGoBack();
  void didDone();
  void hideMenu();
  void showMenu();
  void shareApp();
  void shareAppWithIndex(int64_t index);
  void handleSendResult(int64_t /*result*/) {}

  // UIWebViewDelegate.
  void webViewDidStartLoad(platform::WebView& webView) override;
  void webViewDidFinishLoad(platform::WebView& webView) override;
  void webView_didFailLoadWithError(platform::WebView& webView,
                                    const platform::Error& error) override;
  // UIScrollViewDelegate.
  void scrollViewDidScroll(platform::ScrollView& scrollView) override;
  // RadialMenuDelegate.
  void radialMenu_didSelectIndex(RadialMenu& menu, int64_t index) override;
  void radialMenuDidFinishAnimationOpen(RadialMenu& menu) override;
  void radialMenuDidFinishAnimationClose(RadialMenu& menu) override;
  // UIAlertViewDelegate (the QQ install alert).
  void alertView_clickedButtonAtIndex(platform::AlertView& alertView, int64_t index) override;

  bool isBack() const { return isBack_; }
  void setIsBack(bool b) { isBack_ = b; }
  bool menuVisiable() const { return menuVisiable_; }
  void setMenuVisiable(bool v) { menuVisiable_ = v; }
  const std::shared_ptr<platform::WebView>& ovWebView() const { return ovWebView_; }
  void setOvWebView(std::shared_ptr<platform::WebView> w) { ovWebView_ = std::move(w); }
  // Not owned; every message to an absent toolbar is a no-op.
  std::shared_ptr<OVToolBar> ovToolBar() const { return ovToolBar_.lock(); }
  void setOvToolBar(std::weak_ptr<OVToolBar> bar) { ovToolBar_ = std::move(bar); }
  const std::shared_ptr<platform::ImageView>& errorImageView() const { return errorImageView_; }
  void setErrorImageView(std::shared_ptr<platform::ImageView> v) { errorImageView_ = std::move(v); }
  const std::shared_ptr<platform::View>& bgView() const { return bgView_; }
  void setBgView(std::shared_ptr<platform::View> v) { bgView_ = std::move(v); }
  const std::shared_ptr<RadialMenu>& menu() const { return menu_; }
  void setMenu(std::shared_ptr<RadialMenu> m) { menu_ = std::move(m); }
  const std::shared_ptr<platform::Button>& backButton() const { return backButton_; }
  void setBackButton(std::shared_ptr<platform::Button> b) { backButton_ = std::move(b); }
  platform::Point beginPoint() const { return beginPoint_; }
  void setBeginPoint(platform::Point p) { beginPoint_ = p; }

  // The last share the dispatch gathered; absent before any.
  const std::optional<ShareContent>& lastShareContent() const { return lastShareContent_; }

 private:
  void loadBaseAddress(double timeout);

  bool isBack_ = false;
  bool menuVisiable_ = false;
  std::shared_ptr<platform::WebView> ovWebView_;
  std::weak_ptr<OVToolBar> ovToolBar_;
  std::shared_ptr<platform::ImageView> errorImageView_;
  std::shared_ptr<platform::View> bgView_;
  std::optional<std::string> basicUrlString_;
  bool basicUrlComputed_ = false;
  std::shared_ptr<RadialMenu> menu_;
  std::shared_ptr<platform::Button> backButton_;
  platform::Point beginPoint_{0, 0};
  std::optional<ShareContent> lastShareContent_;
};

}  // namespace orvik::app

#endif  // ORVIK_APP_VIEW_CONTROLLER_H_
