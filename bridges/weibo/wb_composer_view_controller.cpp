/*
 * Runs the share-to-Weibo composer screen. It takes a send-message request, becomes the host
 * window's root controller, and obtains a token through WBAuthorizeWebView when the request
 * carries none. It lets the user edit the text against a 140-unit counter, then posts the status
 * through WBHttpRequest, to the upload address when there is picture data. The phase moves to
 * authorizing while the web page is up, posting once sent, then answered; Cancel instead sets
 * cancelled. Each change rewrites a per-app-context state record that `lastStateJSON` reports even
 * after the screen is gone, and `answer` hands at most one WBSendMessageToWeiboResponse to
 * WeiboSDK.
 */
#include "bridges/weibo/wb_composer_view_controller.h"

#include <cmath>

#include "bridges/weibo/wb_authorize_request.h"
#include "bridges/weibo/wb_authorize_response.h"
#include "bridges/weibo/wb_image_object.h"
#include "bridges/weibo/wb_message_object.h"
#include "bridges/weibo/wb_music_object.h"
#include "bridges/weibo/wb_screen_trace.h"
#include "bridges/weibo/wb_send_message_to_weibo_request.h"
#include "bridges/weibo/wb_send_message_to_weibo_response.h"
#include "bridges/weibo/wb_video_object.h"
#include "bridges/weibo/wb_webpage_object.h"
#include "bridges/weibo/wb_word_count.h"
#include "bridges/weibo/weibo_sdk.h"
#include "bridges/weibo/weibo_sdk_3rd_app.h"
#include "platform/device/app_context.h"
#include "platform/device/device.h"
#include "platform/foundation/json.h"
#include "platform/net/url_loader.h"
#include "platform/runtime/run_loop.h"
#include "platform/ui/image.h"
#include "platform/ui/window.h"

namespace orvik::weibo {

namespace {

constexpr const char* kComposerTrace = "weibo-composer";

// The composer of this app's process, and what the last one ended with.
struct ComposerState {
  // Held weakly, so the record does not keep a composer alive; `current()` gives null once it is
  // released.
  std::weak_ptr<WBComposerViewController> composer;
  platform::Value lastState;
};

std::shared_ptr<ComposerState> Composers() {
  return platform::AppContext::Current()->get<ComposerState>();
}

double SystemVersion() {
  auto device = platform::Device::current();
  // Without a current device, the default system version's float value is used.
  return device ? device->systemVersionFloatValue()
                : platform::VersionFloatValue(platform::Device::kDefaultSystemVersion);
}

std::shared_ptr<platform::Window> HostWindow() {
  // Prefers the key window, else the first window. With no windows it returns null, and `show`
  // fails.
  if (auto key = platform::Window::keyWindow()) return key;
  auto windows = platform::Window::windows();
  return windows.empty() ? nullptr : windows.front();
}

platform::ColorPtr Orange(double alpha) {
  // Used at alpha 1 for the normal title and 0.4 for the highlighted one.
  return platform::Color::colorWithRed_green_blue_alpha(0.98, 0.51, 0.0, alpha);
}

std::shared_ptr<platform::Button> BarButton(const std::string& title, const platform::Rect& frame) {
  auto button = platform::Button::buttonWithType(platform::ButtonType::kCustom);
  button->setFrame(frame);
  button->setTitle_forState(title, platform::kControlStateNormal);
  button->setTitleColor_forState(Orange(1), platform::kControlStateNormal);
  button->setTitleColor_forState(Orange(0.4), platform::kControlStateHighlighted);
  button->titleLabel()->setFont(platform::Font::systemFontOfSize(16));
  return button;
}

// A bar: grey 0.97 under its image (stretched), when the bundle has it.
std::shared_ptr<platform::ImageView> Bar(const platform::Rect& frame, const char* imageName) {
  auto bar = std::make_shared<platform::ImageView>(frame);
  bar->setBackgroundColor(platform::Color::colorWithWhite_alpha(0.97, 1));
  bar->setImage(platform::Image::imageNamed(imageName));
  // Enabled because the bars host the buttons added to them.
  bar->setUserInteractionEnabled(true);
  return bar;
}

}  // namespace

const char* WBComposerViewController::PhaseName(Phase phase) {
  switch (phase) {
    case Phase::kComposing: return "composing";
    case Phase::kAuthorizing: return "authorizing";
    case Phase::kPosting: return "posting";
    case Phase::kAnswered: return "answered";
    case Phase::kCancelled: return "cancelled";
  }
  // Reached only for a value outside the enum, which is then reported as "composing".
  return "composing";
}

std::shared_ptr<WBComposerViewController>
WBComposerViewController::initWithWBSendMessageToWeiboRequest(
    std::shared_ptr<WBSendMessageToWeiboRequest> request) {
  std::shared_ptr<WBComposerViewController> composer(new WBComposerViewController());
  composer->request_ = std::move(request);
  if (composer->request_) {
    // The embedded authorisation request is tagged with the current app before the web page ever
    // sees it.
    if (const auto& auth = composer->request_->authRequest())
      auth->setApp(WeiboSDK3rdApp::currentApp());
    // A token carried by the request lets `viewDidAppear` skip authorisation entirely.
    composer->accessToken_ = composer->request_->access_token();
  }
  return composer;
}

WBComposerViewController::~WBComposerViewController() = default;

std::shared_ptr<WBComposerViewController> WBComposerViewController::current() {
  return Composers()->composer.lock();
}

platform::Value WBComposerViewController::lastStateJSON() {
  // A live composer reports fresh state; otherwise the last recorded one is returned, which
  // outlives the composer.
  if (auto composer = current()) return composer->stateJSON();
  return Composers()->lastState;
}

std::string WBComposerViewController::initialText(const WBSendMessageToWeiboRequest& request) {
  const auto& message = request.message();
  if (!message) return "";
  std::string text = message->text().value_or("");
  if (const auto& media = message->mediaObject()) {
    std::optional<std::string> address;
    if (auto video = std::dynamic_pointer_cast<WBVideoObject>(media)) {
      address = video->videoUrl();
    } else if (auto music = std::dynamic_pointer_cast<WBMusicObject>(media)) {
      address = music->musicUrl();
    } else if (auto page = std::dynamic_pointer_cast<WBWebpageObject>(media)) {
      address = page->webpageUrl();
    }
    // For example, text "Hi" with a web page whose address is "abc" gives "Hi( abc )". Media of
    // another class, or no address, gives "Hi(  )".
    text += "( " + address.value_or("") + " )";
  }
  return text;
}

bool WBComposerViewController::show() {
  auto window = HostWindow();
  if (!window) return false;
  auto me = self();
  // The window and its old root are remembered so `hide` can put the old root back.
  window_ = window;
  previousRoot_ = window->rootViewController();
  window->setRootViewController(me);
  shown_ = true;
  // Registered before the posted task runs, so `current()` finds the composer at once.
  Composers()->composer = me;
  Composers()->lastState = stateJSON();
  TraceWeiboScreen(kComposerTrace, "shown");
  // The screen appears once the window has taken it, on the next turn of
  // the main loop.
  std::weak_ptr<WBComposerViewController> weak = me;
  platform::RunLoop::main().post([weak] {
    // Checks `shown_`, so a `hide` before the next loop turn stops the appearance and with it the
    // authorisation.
    if (auto composer = weak.lock(); composer && composer->shown_) composer->viewDidAppear(false);
  });
  return true;
}

void WBComposerViewController::hide() {
  // Restoring the old root may drop the window's reference to this controller; `keep` holds it
  // alive until the method returns.
  auto keep = self();
  if (textView_) textView_->resignFirstResponder();
  auto window = window_.lock();
  // Restores only while this controller is still the root, so a screen that replaced it in the
  // meantime stays.
  if (shown_ && window && window->rootViewController().get() == this) {
    // The remembered screen comes back, if any.
    if (previousRoot_) window->setRootViewController(previousRoot_);
  }
  if (shown_) {
    shown_ = false;
    // `shown_` is cleared first, so the observers are removed only once for each show.
    viewDidDisappear(false);
  }
  // Dropped so a later `hide` cannot reinstall a stale root.
  previousRoot_.reset();
}

void WBComposerViewController::loadView() {
  auto view = std::make_shared<platform::View>(platform::MainScreenBounds());
  view->setBackgroundColor(platform::Color::whiteColor());
  setView(view);
}

void WBComposerViewController::viewDidLoad() {
  auto root = view();
  const double width = root->bounds().size.width;
  const double height = root->bounds().size.height;
  // The status bar is always shown on this device.
  const double titleHeight = SystemVersion() >= 7.0 ? 60 : 40;
  // Actions and observers capture this weak pointer and lock it first, so none of them keeps the
  // controller alive.
  std::weak_ptr<WBComposerViewController> weak = self();

  titleBar_ = Bar(platform::Rect(0, 0, width, titleHeight), kTitleBarImage);
  titleLabel_ = std::make_shared<platform::Label>(platform::Rect(0, titleHeight - 30, width, 20));
  titleLabel_->setText("分享到微博");
  titleLabel_->setTextAlignment(platform::TextAlignment::kCenter);
  titleLabel_->setFont(platform::Font::boldSystemFontOfSize(17));
  titleBar_->addSubview(titleLabel_);
  cancelButton_ = BarButton("取消", platform::Rect(5, titleHeight - 30, 56, 17));
  cancelButton_->addTarget_action_forControlEvents(
      weak, [weak](platform::Control&) {
        if (auto c = weak.lock()) c->cancelBtnPress();
      },
      platform::kControlEventTouchUpInside);
  titleBar_->addSubview(cancelButton_);
  sendButton_ = BarButton("发送", platform::Rect(width - 61, titleHeight - 30, 56, 17));
  sendButton_->addTarget_action_forControlEvents(
      weak, [weak](platform::Control&) {
        if (auto c = weak.lock()) c->sendBtnPress();
      },
      platform::kControlEventTouchUpInside);
  titleBar_->addSubview(sendButton_);

  toolBar_ = Bar(platform::Rect(0, height - kToolBarHeight, width, kToolBarHeight), kToolBarImage);
  keyboardButton_ = platform::Button::buttonWithType(platform::ButtonType::kCustom);
  auto keyboardImage = platform::Image::imageNamed(kKeyboardButtonImage);
  // Falls back to 26×20 when the image is missing from the bundle.
  const platform::Size keySize = keyboardImage ? keyboardImage->size() : platform::Size{26, 20};
  keyboardButton_->setFrame(platform::Rect(15, 10, keySize.width, keySize.height));
  keyboardButton_->setBackgroundImage_forState(keyboardImage, platform::kControlStateNormal);
  keyboardButton_->addTarget_action_forControlEvents(
      weak, [weak](platform::Control&) {
        if (auto c = weak.lock()) c->keyBoardBtnPress();
      },
      platform::kControlEventTouchUpInside);
  toolBar_->addSubview(keyboardButton_);
  countLabel_ = std::make_shared<platform::Label>(platform::Rect(width - 40, 10, 30, 20));
  countLabel_->setFont(platform::Font::systemFontOfSize(14));
  toolBar_->addSubview(countLabel_);

  // Fills the space between the title bar and the tool bar; `layoutForKeyboard` later shrinks it.
  textView_ = std::make_shared<platform::TextView>(
      platform::Rect(0, titleHeight, width, height - titleHeight - kToolBarHeight));
  textView_->setFont(platform::Font::systemFontOfSize(17));
  textView_->setTextColor(platform::Color::blackColor());
  textView_->setBackgroundColor(platform::Color::clearColor());
  textView_->setText(request_ ? initialText(*request_) : "");

  // The picture lives inside the text view at a fixed x; `textChanged` moves it below the text.
  pictureView_ = std::make_shared<platform::ImageView>(platform::Rect(20, 74, 70, 70));
  const auto& message = request_ ? request_->message() : nullptr;
  if (message && message->imageObject()) pictureView_->setImage(message->imageObject()->image());
  textView_->addSubview(pictureView_);

  // Added before the bars, so both bars draw above the text view.
  root->addSubview(textView_);
  root->addSubview(titleBar_);
  root->addSubview(toolBar_);

  const int64_t count = countWBWord();
  countLabel_->setText(std::to_string(count));
  countLabel_->setTextColor(count < 0 ? platform::Color::redColor() : platform::Color::blackColor());

  auto& center = platform::NotificationCenter::defaultCenter();
  keyboardShowObserver_ = platform::ScopedObserver(
      center, center.addObserver(platform::kKeyboardWillShowNotification,
                                 [weak](const platform::Notification& n) {
                                   if (auto c = weak.lock()) c->keyboardWillShow(n);
                                 }));
  keyboardHideObserver_ = platform::ScopedObserver(
      center, center.addObserver(platform::kKeyboardWillHideNotification,
                                 [weak](const platform::Notification& n) {
                                   if (auto c = weak.lock()) c->keyboardWillHide(n);
                                 }));
  // Listens only for changes of this text view. Like the keyboard observers, it goes away when
  // reset in `viewDidDisappear`.
  textObserver_ = platform::ScopedObserver(
      center, center.addObserver(
                  platform::kTextViewTextDidChangeNotification,
                  [weak](const platform::Notification& n) {
                    if (auto c = weak.lock()) c->textChanged(&n);
                  },
                  textView_.get()));
}

void WBComposerViewController::viewDidAppear(bool) {
  // Runs once per controller, even if it is shown again.
  if (appeared_) return;
  appeared_ = true;
  // A non-empty token goes straight to composing; an empty one counts as none.
  if (accessToken_ && !accessToken_->empty()) return;
  const auto& auth = request_ ? request_->authRequest() : nullptr;
  if (auth) {
    authorizeWebView_ = WBAuthorizeWebView::initWithAuthorizeRequest(auth);
    // The web view keeps the delegate only weakly, through `setComposerDelegate`.
    std::shared_ptr<WBComposerDelegate> delegate = self();
    authorizeWebView_->setComposerDelegate(delegate);
    // If the page cannot be shown (no window), control falls through to the failure path below.
    if (authorizeWebView_->show()) {
      phase_ = Phase::kAuthorizing;
      Composers()->lastState = stateJSON();
      return;
    }
  }
  // No way to a token: as if the authorisation had failed.
  auto failed = WBAuthorizeResponse::response();
  failed->setStatusCode(WBStatusCode::kAuthorizationFailed);
  failed->setUserInfo(platform::Dictionary{
      {"error", platform::Value("invalid_request")},
      {"error_description", platform::Value("no authorisation request to obtain a token with")}});
  // A status other than success makes this send the failure answer and hide the composer.
  authorizeDidFinishWithResponse(failed);
}

void WBComposerViewController::viewDidDisappear(bool) {
  keyboardShowObserver_.reset();
  keyboardHideObserver_.reset();
  textObserver_.reset();
}

void WBComposerViewController::cancelBtnPress() {
  // Ignored while authorising, posting or answered. Cancelling sends no response to WeiboSDK.
  if (phase_ != Phase::kComposing) return;
  phase_ = Phase::kCancelled;
  Composers()->lastState = stateJSON();
  TraceWeiboScreen(kComposerTrace, "cancelled");
  hide();
}

void WBComposerViewController::sendBtnPress() {
  if (phase_ != Phase::kComposing) return;
  auto me = self();
  // The text goes as "status". Picture data adds "pic" and switches to the upload address.
  platform::Dictionary params;
  params.set("status", textView_ ? textView_->text() : "");
  const auto& message = request_ ? request_->message() : nullptr;
  const auto& hosts = WeiboSDK::serviceHosts();
  std::string url = hosts.updateURL();
  if (message && message->imageObject() && message->imageObject()->imageData()) {
    params.set("pic", *message->imageObject()->imageData());
    url = hosts.uploadURL();
  }
  phase_ = Phase::kPosting;
  // Keeps the controller alive after `hide` gives it up, until `finishPost` releases it.
  selfWhilePosting_ = me;
  std::shared_ptr<WBHttpRequestDelegate> delegate = me;
  TraceWeiboScreen(kComposerTrace, "posting",
                   {{"url", platform::Value(url)}, {"picture", platform::Value(params.contains("pic"))}});
  httpRequest_ = WBHttpRequest::requestWithAccessToken_url_httpMethod_params_delegate_withTag(
      accessToken_, url, "POST", params, delegate, kShareTag);
  Composers()->lastState = stateJSON();
  // The screen goes away while the post continues; the answer arrives later through the request's
  // delegate calls.
  hide();
}

void WBComposerViewController::keyBoardBtnPress() {
  if (!textView_) return;
  if (textView_->isFirstResponder()) {
    textView_->resignFirstResponder();
  } else {
    textView_->becomeFirstResponder();
  }
}

void WBComposerViewController::layoutForKeyboard(double keyboardHeight) {
  if (!isViewLoaded() || !toolBar_ || !textView_) return;
  const double width = view()->bounds().size.width;
  const double height = view()->bounds().size.height;
  // For example, a bounds height of 568 and a 216-high keyboard put the bar at 568 −
  // kToolBarHeight − 216.
  const double barY = height - kToolBarHeight - keyboardHeight;
  toolBar_->setFrame(platform::Rect(0, barY, width, kToolBarHeight));
  const double top = titleBar_->frame().maxY();
  // Clamped at 0, so a keyboard taller than the free space never gives a negative height.
  textView_->setFrame(platform::Rect(0, top, width, std::max(0.0, barY - top)));
}

void WBComposerViewController::keyboardWillShow(const platform::Notification& notification) {
  const platform::Value& frame = notification.userInfo.get(platform::kKeyboardFrameEndUserInfoKey);
  // Upright only on this device: the keyboard's height (its width would
  // count in landscape).
  layoutForKeyboard(frame["height"].toReal().value_or(platform::kKeyboardHeight));
}

void WBComposerViewController::keyboardWillHide(const platform::Notification&) {
  layoutForKeyboard(0);
}

int64_t WBComposerViewController::countWBWord() const {
  const std::string text = textView_ ? textView_->text() : "";
  // For example, a word count of 150 gives −10, which the label shows in red.
  return 140 - static_cast<int64_t>(WBSDKStringWordCount::wb_wordCount(text));
}

void WBComposerViewController::textChanged(const platform::Notification*) {
  if (!countLabel_ || !textView_) return;
  const int64_t count = countWBWord();
  countLabel_->setText(std::to_string(count));
  countLabel_->setTextColor(count < 0 ? platform::Color::redColor() : platform::Color::blackColor());
  platform::Rect picture = pictureView_->frame();
  // Keeps the picture 37 points below the text content, so it moves down as the text grows.
  picture.origin.y = textView_->textContentHeight() + 37;
  pictureView_->setFrame(picture);
  // Edits are recorded only while composing, so a final state is never overwritten.
  if (phase_ == Phase::kComposing) Composers()->lastState = stateJSON();
}

void WBComposerViewController::authorizeDidFinishWithResponse(
    const std::shared_ptr<WBAuthorizeResponse>& response) {
  // Hiding the web page may release the last reference to this controller; `keep` prevents that
  // until the method returns.
  auto keep = self();
  if (authorizeWebView_) authorizeWebView_->hide();
  authorizeWebView_.reset();
  // With no response the page is gone, but the composer stays in its phase.
  if (!response) return;
  if (response->statusCode() == WBStatusCode::kSuccess) {
    authorizeResponse_ = response;
    accessToken_ = response->accessToken();
    phase_ = Phase::kComposing;
    Composers()->lastState = stateJSON();
    return;
  }
  // A failed authorisation answers without an auth response and closes the composer.
  answer(response->statusCode(), response->userInfo(), /*withAuthResponse=*/false);
  hide();
}

void WBComposerViewController::request_didFinishLoadingWithDataResult(WBHttpRequest&,
                                                                      const platform::Data& data) {
  // The body must be a JSON dictionary; anything else answers −8 with no user info.
  auto parsed = platform::ParseJSON(std::string_view(reinterpret_cast<const char*>(data.data()),
                                                     data.size()));
  if (!parsed.ok()) {
    finishPost(WBStatusCode::kComposerPostFailed, std::nullopt);
    return;
  }
  if (!parsed->isDictionary()) {
    // Not a status: the service answered something else.
    finishPost(WBStatusCode::kComposerPostFailed, std::nullopt);
    return;
  }
  const platform::Dictionary& result = parsed->asDictionary();
  // A dictionary with "error_code" answers −8 and carries the dictionary as user info. Otherwise
  // it answers success with the returned status as user info.
  finishPost(result.contains("error_code") ? WBStatusCode::kComposerPostFailed
                                           : WBStatusCode::kSuccess,
             result);
}

void WBComposerViewController::request_didFailWithError(WBHttpRequest&,
                                                        const platform::Error& error) {
  // The failing address carries the token in its query: it travels as the
  // trace would show it.
  platform::Dictionary info = error.userInfo();
  // Only a failing address stored as text is redacted; other keys pass through unchanged.
  if (auto* url = info.find(platform::kURLErrorFailingURLStringErrorKey); url && url->stringIf())
    *url = platform::RedactURLForTrace(*url->stringIf());
  finishPost(WBStatusCode::kComposerPostFailed, std::move(info));
}

void WBComposerViewController::finishPost(int64_t statusCode,
                                          std::optional<platform::Dictionary> userInfo) {
  // Released at the end of this call, not before.
  auto keep = std::move(selfWhilePosting_);
  // Cleared before answering, so the request cannot call back into this controller again.
  if (httpRequest_) httpRequest_->setDelegate({});
  answer(statusCode, std::move(userInfo), /*withAuthResponse=*/true);
  httpRequest_.reset();
}

void WBComposerViewController::answer(int64_t statusCode,
                                      std::optional<platform::Dictionary> userInfo,
                                      bool withAuthResponse) {
  // Any second answer is ignored, so WeiboSDK receives at most one response.
  if (answeredStatusCode_) return;
  answeredStatusCode_ = statusCode;
  phase_ = Phase::kAnswered;
  auto response = WBSendMessageToWeiboResponse::response();
  response->setStatusCode(statusCode);
  response->setUserInfo(userInfo);
  response->setRequestID(request_ ? request_->requestID() : std::nullopt);
  // Only post results carry the composer's own authorisation response; it stays null when the
  // token came with the request.
  if (withAuthResponse) response->setAuthResponse(authorizeResponse_);
  Composers()->lastState = stateJSON();
  TraceWeiboScreen(kComposerTrace, "answered",
                   {{"statusCode", platform::Value(statusCode)},
                    {"userInfo", userInfo ? platform::Value(RedactedUserInfo(*userInfo))
                                          : platform::Value()}});
  // Delivered after the state is recorded, so `lastStateJSON` already reads "answered" during the
  // callback.
  WeiboSDK::didReceiveSendMessageToWeiboResponse(response);
}

platform::Value WBComposerViewController::stateJSON() const {
  platform::Dictionary out;
  out.set("phase", PhaseName(phase_));
  out.set("count", countWBWord());
  const auto& message = request_ ? request_->message() : nullptr;
  const auto& image = message ? message->imageObject() : nullptr;
  std::string picture = "none";
  // "shown" when the data decodes to an image, "unreadable" when it does not, "none" without data.
  if (image && image->imageData()) picture = image->image() ? "shown" : "unreadable";
  out.set("picture", picture);
  // Before the view loads, the text reported is the request's initial text.
  out.set("text", textView_ ? textView_->text() : request_ ? initialText(*request_) : "");
  // Null until an answer has been sent.
  out.set("statusCode", answeredStatusCode_ ? platform::Value(*answeredStatusCode_) : platform::Value());
  return out;
}

}  // namespace orvik::weibo
