/*
 * Builds the screen's views in viewDidLoad and starts the first load with a 30-second timeout. The
 * web view's delegate callbacks then switch between page and error image, show or hide the back
 * button and start or stop the toolbar's reload state. isBack_, set by webGoBack and cleared by
 * didDone, keeps a back navigation from starting the toolbar's reload. Scroll callbacks compare
 * each offset with the previous one to fade the menu and back button. Sharing runs from the
 * sheet's block to shareAppWithIndex and the bridges; the QQ alert's second button opens the
 * install address.
 */
#include "app/view_controller.h"

#include <cmath>

#include "app/util/app_build_configuration.h"
#include "app/util/ov_community_config.h"
#include "app/share/ov_share_view.h"
#include "app/share/share_dispatch.h"
#include "platform/device/application.h"
#include "platform/device/device.h"
#include "platform/runtime/trace.h"
#include "platform/ui/color.h"

namespace orvik::app {

namespace {

// The web view is this much shorter than the screen, and is moved down by this much on systems
// from 7.0.
constexpr double kStatusBarHeight = 20;
// Seconds, for the first load only; Home uses the platform's default interval.
constexpr double kFirstLoadTimeout = 30;

// One "screen" trace event per visible change, carrying its description.
void ScreenChanged(const std::string& what) {
  platform::Trace::shared().emit("screen", platform::Dictionary{{"what", platform::Value(what)}});
}

platform::ImagePtr Named(const char* name) { return platform::Image::imageNamed(name); }

}  // namespace

// Detaches the web view's delegate and the toolbar's block so neither calls into a destroyed
// controller.
ViewController::~ViewController() {
  if (ovWebView_) ovWebView_->setDelegate({});
  if (auto bar = ovToolBar()) bar->setClickBlock(nullptr);
}

std::optional<std::string> ViewController::basicUrlString() {
  // A value given by setBasicUrlString also ends the computation before the resource is read.
  if (basicUrlComputed_ || basicUrlString_) return basicUrlString_;
  basicUrlComputed_ = true;
  auto parsed = ReadSiteConfigurationResource();
  if (!parsed) {
    basicUrlString_ = "http://" + AppBuildConfiguration::Current().vendorHomeHost;
  } else if (const auto* map = parsed->dictionaryIf()) {
    // A configuration that is valid JSON but not an object has no "key".
    if (const auto* key = map->get("key").stringIf()) basicUrlString_ = *key;
  }
  // Without a string "key" the result stays absent for good, because basicUrlComputed_ is already
  // set.
  return basicUrlString_;
}

void ViewController::loadBaseAddress(double timeout) {
  platform::URLRequest request;
  // An absent address loads an empty URL.
  request.url = basicUrlString().value_or("");
  request.cachePolicy = platform::URLRequestCachePolicy::kUseProtocolCachePolicy;
  request.timeoutInterval = timeout;
  ovWebView_->loadRequest(request);
}

void ViewController::viewDidLoad() {
  // The controller must be held by a shared pointer: this one becomes the delegate of the web
  // view, its scroll view and the menu.
  auto self = sharedAs<ViewController>();
  auto root = view();
  auto screen = platform::MainScreenBounds();
  double width = screen.width(), height = screen.height();

  isBack_ = false;

  ovWebView_ = std::make_shared<platform::WebView>(
      platform::Rect(0, 0, width, height - kStatusBarHeight));
  ovWebView_->scrollView()->setShowsVerticalScrollIndicator(false);
  ovWebView_->scrollView()->setBounces(false);
  // This delegate's scrollViewDidScroll drives the menu's fading.
  ovWebView_->scrollView()->setDelegate(self);
  ovWebView_->setDelegate(self);
  root->addSubview(ovWebView_);

  bgView_ = std::make_shared<platform::View>();
  bgView_->setBackgroundColor(platform::Color::colorWithRed_green_blue_alpha(
      0.9490196078431372, 0.9490196078431372, 0.9490196078431372, 1));
  // Beneath the web view, so the grey shows wherever the page has not drawn and while the web view
  // is hidden after a failure.
  root->insertSubview_belowSubview(bgView_, ovWebView_.get());
  root->setBackgroundColor(platform::Color::blackColor());

  auto device = platform::Device::current();
  std::string version = device ? device->systemVersion() : platform::Device::kDefaultSystemVersion;
  // For a 480-point screen on 7.0 or later the frame becomes (0, 20, w, 460); on earlier systems
  // it stays at y 0.
  if (platform::CompareVersions(version, "7.0") >= 0) {
    auto f = ovWebView_->frame();
    ovWebView_->setFrame(platform::Rect(f.origin.x, f.origin.y + kStatusBarHeight, f.size.width,
                                        height - kStatusBarHeight));
  }
  // Copied after the move, so background and page always share one frame.
  bgView_->setFrame(ovWebView_->frame());

  loadBaseAddress(kFirstLoadTimeout);

  double webHeight = ovWebView_->frame().height();
  errorImageView_ = std::make_shared<platform::ImageView>(
      platform::Rect(75, (webHeight - 160) * 0.5, 170, 160));
  errorImageView_->setImage(Named("load_err"));
  errorImageView_->setHidden(true);
  root->addSubview(errorImageView_);

  std::weak_ptr<ViewController> weak = self;
  backButton_ = platform::Button::buttonWithType(platform::ButtonType::kCustom);
  backButton_->setFrame(platform::Rect(15, 26, 30, 30));
  backButton_->setImage_forState(Named("back_normal"), platform::kControlStateNormal);
  backButton_->setImage_forState(Named("back_pressed"), platform::kControlStateHighlighted);
  // The action captures a weak reference, so the button does not keep the controller alive.
  backButton_->addTarget_action_forControlEvents(
      weak,
      [weak](platform::Control&) {
        if (auto vc = weak.lock()) vc->webGoBack();
      },
      platform::kControlEventTouchUpInside);
  root->addSubview(backButton_);

  auto item = [](const char* normal, const char* pressed) {
    return RadialMenuItem::initWithImage_highlightedImage_ContentImage_highlightedContentImage(
        Named(normal), Named(pressed), nullptr, nullptr);
  };
  // The order sets the indices radialMenu_didSelectIndex switches on: 0 Home, 1 Refresh, 2 Share.
  RadialMenu::Items items = {item("home_normal", "home_pressed"),
                             item("refresh_normal", "refresh_pressed"),
                             item("share_normal", "share_pressed")};
  auto start = item("menu_more", "menu_close");
  start->setIsStartButton(true);

  menu_ = RadialMenu::initWithFrame_startItem_optionMenus(root->bounds(), start, items);
  menu_->setTimeOffset(0);
  menu_->setRotateAddButton(false);
  menu_->setCloseRotation(M_PI);
  menu_->setExpandRotation(2 * M_PI);
  menu_->setFarRadius(70);
  menu_->setEndRadius(65);
  menu_->setNearRadius(60);
  // The start button sits at the bottom centre, 38 points above the screen's edge.
  menu_->setStartPoint({width / 2, height - 15 - 23});
  menu_->setMenuWholeAngle(2.0943951023931953);
  menu_->setDelegate(self);

  // Matches the menu's initial full alpha; scrollViewDidScroll relies on it to know what to
  // animate.
  menuVisiable_ = true;
  root->addSubview(menu_);
}

void ViewController::webViewDidStartLoad(platform::WebView&) {
  // A back navigation does not start the toolbar's reload.
  if (!isBack_)
    if (auto bar = ovToolBar()) bar->startReload();
  // Traced only when the image was actually shown.
  if (!errorImageView_->isHidden()) ScreenChanged("error image hidden");
  errorImageView_->setHidden(true);
  ovWebView_->setHidden(false);
}

void ViewController::webViewDidFinishLoad(platform::WebView&) {
  didDone();
  // The back button shows only when the page has history; the trace fires only on a change.
  bool hide = !ovWebView_->canGoBack();
  if (hide != backButton_->isHidden())
    ScreenChanged(hide ? "back button hidden" : "back button shown");
  backButton_->setHidden(hide);
}

void ViewController::webView_didFailLoadWithError(platform::WebView&, const platform::Error&) {
  // Finish and failure both clear isBack_ and stop the toolbar's reload.
  didDone();
  errorImageView_->setHidden(false);
  ovWebView_->setHidden(true);
  ScreenChanged("error image shown");
}

void ViewController::didDone() {
  isBack_ = false;
  if (auto bar = ovToolBar()) bar->stopReload();
}

void ViewController::webGoBack() {
  // Without history nothing happens and isBack_ is left as it was.
  if (!ovWebView_->canGoBack()) return;
  ovWebView_->goBack();
  // Stays true until the next finish or failure.
  isBack_ = true;
}

void ViewController::scrollViewDidScroll(platform::ScrollView& scrollView) {
  platform::TraceCallback("scrollViewDidScroll:");
  auto offset = scrollView.contentOffset();
  // Offsets 100 then 120 hide the menu; 120 then 110 show it; an equal offset changes nothing. The
  // flag keeps repeated scrolls from restarting the animation.
  if (offset.y < beginPoint_.y && !menuVisiable_) {
    menuVisiable_ = true;
    showMenu();
  } else if (offset.y > beginPoint_.y && menuVisiable_) {
    menuVisiable_ = false;
    hideMenu();
  }
  // Each call compares with the previous call's offset, not with where the drag began.
  beginPoint_ = offset;
}

void ViewController::hideMenu() {
  // Copies are captured, so the animation holds the views and not the controller.
  auto menu = menu_;
  auto back = backButton_;
  platform::View::animateWithDuration_animations_completion(
      0.5,
      [menu, back] {
        menu->setAlpha(0);
        back->setAlpha(0);
      },
      nullptr);
  ScreenChanged("menu hidden");
}

void ViewController::showMenu() {
  auto menu = menu_;
  auto back = backButton_;
  platform::View::animateWithDuration_animations_completion(
      0.5,
      [menu, back] {
        menu->setAlpha(1);
        back->setAlpha(1);
      },
      nullptr);
  ScreenChanged("menu shown");
}

void ViewController::radialMenu_didSelectIndex(RadialMenu&, int64_t index) {
  platform::TraceCallback("radialMenu:didSelectIndex:");
  switch (index) {
    case 0:
      // Home reloads the configured address with the platform's default timeout.
      loadBaseAddress(platform::URLRequest::kDefaultTimeoutInterval);
      break;
    case 1:
      // A refresh while loading is ignored.
      if (!ovWebView_->isLoading()) ovWebView_->reload();
      break;
    case 2:
      shareApp();
      break;
    default:
      break;
  }
}

void ViewController::radialMenuDidFinishAnimationOpen(RadialMenu&) {
  platform::TraceCallback("radialMenuDidFinishAnimationOpen:");
  platform::Log("Menu is open!");
}

void ViewController::radialMenuDidFinishAnimationClose(RadialMenu&) {
  platform::TraceCallback("radialMenuDidFinishAnimationClose:");
  platform::Log("Menu was closed!");
}

void ViewController::shareApp() {
  auto sheet = OVShareView::init();
  std::weak_ptr<ViewController> weak = sharedAs<ViewController>();
  // The sheet's block holds only a weak reference; the target it passes is one of the kShare
  // numbers.
  sheet->setSharBlock([weak](int64_t target) {
    if (auto vc = weak.lock()) vc->shareAppWithIndex(target);
  });
  sheet->show();
}

void ViewController::shareAppWithIndex(int64_t index) {
  ShareContent content;
  content.target = index;
  content.icon = Named("icon29_29@2x.png");
  // The JPEG is made only when the bundle has the icon.
  if (content.icon) content.iconJPEG = platform::JPEGRepresentation(content.icon, 0.8);
  // No current request leaves the address "".
  if (auto request = ovWebView_->request()) content.pageUrl = request->url;
  content.pageTitle = ovWebView_->stringByEvaluatingJavaScriptFromString("document.title");
  // Recorded before dispatch, so any index is kept, including one that sends nothing.
  lastShareContent_ = content;

  // The bridges' results are not read: a failed send shows nothing.
  SharePage page{content.pageTitle, content.pageUrl, content.icon, content.iconJPEG};
  switch (index) {
    case kShareWeChatMoments:
      ShareToWeChat(page, kWeChatSceneMoments);
      break;
    case kShareWeChatChat:
      ShareToWeChat(page, kWeChatSceneChat);
      break;
    case kShareWeibo:
      ShareToWeibo(page, AppBuildConfiguration::Current().weiboRedirectURI);
      break;
    case kShareQQ:
      // When QQ cannot take shares, an alert with a cancel button and one other is shown instead,
      // with this controller as its delegate.
      if (QQCanTakeShares()) {
        handleSendResult(ShareToQQ(page));
      } else {
        auto alert = std::make_shared<platform::AlertView>(
            std::string(), std::string(kQQInstallAlertMessage),
            std::weak_ptr<platform::AlertViewDelegate>(sharedAs<ViewController>()),
            std::string("取消"), std::vector<std::string>{"好的"});
        alert->show();
      }
      break;
    default:
      break;  // not a target: nothing is sent
  }
}

void ViewController::alertView_clickedButtonAtIndex(platform::AlertView&, int64_t index) {
  // Index 0 is the cancel button; only the other button, index 1, opens the QQ install address.
  if (index != 1) return;
  const std::string url = QQInstallURL();
  platform::Log("qqUrl " + url);
  // Without a shared application nothing is opened.
  if (auto application = platform::Application::shared()) application->openURL(url);
}

}  // namespace orvik::app
