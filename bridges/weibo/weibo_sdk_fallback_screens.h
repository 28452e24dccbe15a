// The screens the bridge falls back to when the Weibo app cannot take a
// request: the web authorisation page and the built-in composer. They live
// apart from the facade and are installed with WeiboSDK::setFallbackScreens;
// with none installed, or when one cannot be shown, the send reports failure
// instead of pretending a screen took over.
#ifndef ORVIK_BRIDGES_WEIBO_WEIBO_SDK_FALLBACK_SCREENS_H_
#define ORVIK_BRIDGES_WEIBO_WEIBO_SDK_FALLBACK_SCREENS_H_

#include <memory>

namespace orvik::weibo {

class WBAuthorizeRequest;
class WBSendMessageToWeiboRequest;

// A fallback screen that the facade takes down once it has its answer.
class WeiboSDKFallbackPage {
 public:
  virtual ~WeiboSDKFallbackPage() = default;
  virtual void hide() = 0;
};

class WeiboSDKFallbackScreens {
 public:
  virtual ~WeiboSDKFallbackScreens() = default;
  // Each takes over the screen and answers later through
  // WeiboSDK::didReceiveAuthorizeResponse_fromAuthorizeWebView or
  // WeiboSDK::didReceiveSendMessageToWeiboResponse. False when the screen
  // could not be shown.
  virtual bool showAuthorizeWebView(const std::shared_ptr<WBAuthorizeRequest>& request) = 0;
  virtual bool showComposer(const std::shared_ptr<WBSendMessageToWeiboRequest>& request) = 0;
};

}  // namespace orvik::weibo

#endif  // ORVIK_BRIDGES_WEIBO_WEIBO_SDK_FALLBACK_SCREENS_H_
