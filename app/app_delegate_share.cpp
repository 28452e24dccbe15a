// The app delegate's side of the share apps: registering with them at launch
// and taking their answers.
#include "app/util/app_build_configuration.h"
#include "app/app_delegate.h"
#include "app/share/ov_share_delegate_center.h"
#include "bridges/qq/qq_api_interface.h"
#include "bridges/qq/tencent_oauth.h"
#include "bridges/wechat/send_message_to_wx_resp.h"
#include "platform/device/app_context.h"
#include "bridges/wechat/wx_api.h"
#include "bridges/weibo/wb_send_message_to_weibo_response.h"
#include "bridges/weibo/weibo_sdk.h"
#include "platform/runtime/dispatch_queue.h"
#include "platform/runtime/trace.h"

namespace orvik::app {

std::shared_ptr<AppShareState> AppShareState::Current() {
  auto context = platform::AppContext::Current();
  if (!context->application()) return nullptr;
  return context->get<AppShareState>();
}

std::shared_ptr<orvik::qq::TencentOAuth> AppShareState::tencentOAuth() const {
  std::lock_guard lock(mu_);
  return tencentOAuth_;
}

void AppShareState::setTencentOAuth(std::shared_ptr<orvik::qq::TencentOAuth> oauth) {
  std::lock_guard lock(mu_);
  tencentOAuth_ = std::move(oauth);
}

std::shared_ptr<orvik::qq::TencentOAuth> AppDelegate::tencentOAuth() const {
  auto state = AppShareState::Current();
  return state ? state->tencentOAuth() : nullptr;
}

void AppDelegate::queueShareAppRegistration() {
  // The identifiers are read here, on the main thread, from the bundle of the
  // app that is launching.
  auto config = AppBuildConfiguration::Current();
  platform::DispatchQueue::global(platform::QueuePriority::kLow)->async(
      [config] { registerShareApps(config); });
}

void AppDelegate::registerShareApps(const AppBuildConfiguration& config) {
  orvik::weibo::WeiboSDK::enableDebugMode(true);
  orvik::weibo::WeiboSDK::registerApp(config.weiboAppKey);
  wechat::WXApi::registerApp(config.weChatAppId);
  // Creating the login object registers the QQ callback scheme and record.
  auto tencentOAuth = orvik::qq::TencentOAuth::initWithAppId_andDelegate(
      config.qqAppId, OVShareDelegateCenter::sharedDelegate());
  if (auto state = AppShareState::Current()) state->setTencentOAuth(std::move(tencentOAuth));
}

bool AppDelegate::application_openURL_sourceApplication_annotation(platform::Application&,
                                                                   const platform::URL& url,
                                                                   const std::string&,
                                                                   const platform::Value&) {
  return routeOpenURL(url);
}

bool AppDelegate::application_handleOpenURL(platform::Application&, const platform::URL& url) {
  return routeOpenURL(url);
}

bool AppDelegate::routeOpenURL(const platform::URL& url) {
  // Every bridge sees every URL: a bridge that does not recognise a URL
  // leaves it alone, and none may keep the next one from its answer.
  bool handled = false;
  handled |= orvik::qq::QQApiInterface::handleOpenURL_delegate(
      url, OVShareDelegateCenter::sharedDelegate().get());
  handled |= orvik::weibo::WeiboSDK::handleOpenURL_delegate(url.absoluteString(), this);
  handled |= wechat::WXApi::handleOpenURL_delegate(url, this);
  return handled;
}

void AppDelegate::didReceiveWeiboRequest(const std::shared_ptr<orvik::weibo::WBBaseRequest>&) {
  // Weibo asking for a message to post (WBProvideMessageForWeiboRequest) is
  // recognised, but the app has nothing to offer from Weibo's side; any
  // other request is ignored as well.
}

void AppDelegate::didReceiveWeiboResponse(
    const std::shared_ptr<orvik::weibo::WBBaseResponse>& response) {
  auto sent = std::dynamic_pointer_cast<orvik::weibo::WBSendMessageToWeiboResponse>(response);
  if (sent && sent->statusCode() == 0) platform::Log("分享微博成功");
}

void AppDelegate::onReq(const std::shared_ptr<wechat::BaseReq>&) {}

void AppDelegate::onResp(const std::shared_ptr<wechat::BaseResp>& resp) {
  auto sent = std::dynamic_pointer_cast<wechat::SendMessageToWXResp>(resp);
  if (sent && sent->errCode() == 0) platform::Log("分享微信成功");
}

}  // namespace orvik::app
