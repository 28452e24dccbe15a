// The built-in composer: when the Weibo app cannot take a share,
// this screen takes over the window with the message's text for editing and
// its picture below, obtains a token through the web authorisation page if
// the request has none, posts the status over HTTP (update, or upload with
// the picture as the file part "pic") and answers the app with a
// WBSendMessageToWeiboResponse exactly as Weibo would: 0 for a post the
// service accepted, -8 for a failed post, the authorisation's -1 or -3.
// Cancel answers nothing.
//
// Main thread only. While posting, the composer keeps itself alive until the
// answer is delivered; it answers at most once.
#ifndef ORVIK_BRIDGES_WEIBO_WB_COMPOSER_VIEW_CONTROLLER_H_
#define ORVIK_BRIDGES_WEIBO_WB_COMPOSER_VIEW_CONTROLLER_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "bridges/weibo/wb_authorize_web_view.h"
#include "bridges/weibo/wb_http_request.h"
#include "platform/runtime/notification_center.h"
#include "platform/ui/button.h"
#include "platform/ui/image_view.h"
#include "platform/ui/label.h"
#include "platform/ui/text_view.h"
#include "platform/ui/view_controller.h"

namespace orvik::weibo {

class WBAuthorizeResponse;
class WBSendMessageToWeiboRequest;
class WBSendMessageToWeiboResponse;

class WBComposerViewController : public platform::ViewController,
                                 public WBComposerDelegate,
                                 public WBHttpRequestDelegate {
 public:
  static constexpr const char* kShareTag = "WB_TAG_SDK_SHARE_IN";
  static constexpr const char* kTitleBarImage =
      "WeiboSDK.bundle/images/navigationbar_background_os7.png";
  static constexpr const char* kToolBarImage = "WeiboSDK.bundle/images/compose_toolbar_background.png";
  static constexpr const char* kKeyboardButtonImage =
      "WeiboSDK.bundle/images/compose_keyboardbutton_background.png";
  static constexpr double kToolBarHeight = 40;

  // Where the composer is on its road, for scripts and `show`.
  enum class Phase {
    kComposing,    // on screen, waiting for the person
    kAuthorizing,  // the authorisation page is over it
    kPosting,      // hidden, waiting for the service's answer
    kAnswered,     // the app was answered (answeredStatusCode)
    kCancelled,    // hidden without an answer
  };
  static const char* PhaseName(Phase phase);

  static std::shared_ptr<WBComposerViewController> initWithWBSendMessageToWeiboRequest(
      std::shared_ptr<WBSendMessageToWeiboRequest> request);
  ~WBComposerViewController() override;
  std::string className() const override { return "WBComposerViewController"; }

  // Makes the composer the root screen of the key window (or the first
  // window); false without a window.
  bool show();
  // Puts the remembered root screen back.
  void hide();

  void loadView() override;
  void viewDidLoad() override;
  // Called once the composer is on screen (show() queues it on the main
  // loop): opens the authorisation page when there is no token.
  void viewDidAppear(bool animated);
  void viewDidDisappear(bool animated);

  // Button actions.
  void cancelBtnPress();
  void sendBtnPress();
  void keyBoardBtnPress();
  // Notifications.
  void keyboardWillShow(const platform::Notification& notification);
  void keyboardWillHide(const platform::Notification& notification);
  void textChanged(const platform::Notification* notification);
  // 140 less the word count of the text (negative past the limit).
  int64_t countWBWord() const;

  // WBComposerDelegate
  void authorizeDidFinishWithResponse(const std::shared_ptr<WBAuthorizeResponse>& response) override;
  // WBHttpRequestDelegate
  void request_didFinishLoadingWithDataResult(WBHttpRequest& request,
                                              const platform::Data& data) override;
  void request_didFailWithError(WBHttpRequest& request, const platform::Error& error) override;

  // The text shown for editing at first: the message's text, then "( " +
  // the media's address + " )" when it has a media object.
  static std::string initialText(const WBSendMessageToWeiboRequest& request);

  const std::shared_ptr<WBSendMessageToWeiboRequest>& request() const { return request_; }
  const std::optional<std::string>& accessToken() const { return accessToken_; }
  Phase phase() const { return phase_; }
  std::optional<int64_t> answeredStatusCode() const { return answeredStatusCode_; }
  const std::shared_ptr<platform::View>& titleBar() const { return titleBar_; }
  const std::shared_ptr<platform::View>& toolBar() const { return toolBar_; }
  const std::shared_ptr<platform::TextView>& textView() const { return textView_; }
  const std::shared_ptr<platform::ImageView>& pictureView() const { return pictureView_; }
  const std::shared_ptr<platform::Label>& countLabel() const { return countLabel_; }
  const std::shared_ptr<platform::Button>& cancelButton() const { return cancelButton_; }
  const std::shared_ptr<platform::Button>& sendButton() const { return sendButton_; }
  const std::shared_ptr<platform::Button>& keyboardButton() const { return keyboardButton_; }
  const std::shared_ptr<WBAuthorizeWebView>& authorizeWebView() const { return authorizeWebView_; }
  const std::shared_ptr<WBHttpRequest>& httpRequest() const { return httpRequest_; }

  // {"phase", "count", "picture" ("shown", "unreadable" or "none"),
  // "statusCode" once answered}: the composer in `show json`.
  platform::Value stateJSON() const;

  // The composer of this app's process that is on screen or still posting.
  static std::shared_ptr<WBComposerViewController> current();
  // The state of the current composer, else of the last one (null when this
  // process has shown none).
  static platform::Value lastStateJSON();

 private:
  WBComposerViewController() = default;
  std::shared_ptr<WBComposerViewController> self() { return sharedAs<WBComposerViewController>(); }
  void layoutForKeyboard(double keyboardHeight);
  void answer(int64_t statusCode, std::optional<platform::Dictionary> userInfo,
              bool withAuthResponse);
  void finishPost(int64_t statusCode, std::optional<platform::Dictionary> userInfo);

  std::shared_ptr<WBSendMessageToWeiboRequest> request_;
  std::shared_ptr<platform::ViewController> previousRoot_;
  std::weak_ptr<platform::Window> window_;
  std::shared_ptr<platform::View> titleBar_;
  std::shared_ptr<platform::Label> titleLabel_;
  std::shared_ptr<platform::Button> cancelButton_;
  std::shared_ptr<platform::Button> sendButton_;
  std::shared_ptr<platform::View> toolBar_;
  std::shared_ptr<platform::Button> keyboardButton_;
  std::shared_ptr<platform::TextView> textView_;
  std::shared_ptr<platform::ImageView> pictureView_;
  std::shared_ptr<platform::Label> countLabel_;
  std::shared_ptr<WBHttpRequest> httpRequest_;
  std::shared_ptr<WBAuthorizeWebView> authorizeWebView_;
  std::shared_ptr<WBAuthorizeResponse> authorizeResponse_;
  std::optional<std::string> accessToken_;
  platform::ScopedObserver keyboardShowObserver_, keyboardHideObserver_, textObserver_;
  Phase phase_ = Phase::kComposing;
  std::optional<int64_t> answeredStatusCode_;
  bool shown_ = false;
  bool appeared_ = false;
  // Held while posting: the composer outlives its place on screen until the
  // service answers.
  std::shared_ptr<WBComposerViewController> selfWhilePosting_;
};

}  // namespace orvik::weibo

#endif  // ORVIK_BRIDGES_WEIBO_WB_COMPOSER_VIEW_CONTROLLER_H_
