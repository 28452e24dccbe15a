/*
 * Turns a SharePage into each bridge's share request and sends it. WeChat gets a web page object
 * and QQ a news object, each with the page address, title and icon. Weibo gets a text post of
 * title and address, with the JPEG icon when there is one, plus an authorisation request. The
 * Share functions build the request and return the bridge's send result, while QQCanTakeShares and
 * QQInstallURL let a caller check QQ before sending.
 */
#include "app/share/share_dispatch.h"

#include "bridges/qq/qq_api_interface.h"
#include "bridges/qq/qq_api_url_object.h"
#include "bridges/wechat/send_message_to_wx_req.h"
#include "bridges/wechat/wx_api.h"
#include "bridges/wechat/wx_media_message.h"
#include "bridges/wechat/wx_webpage_object.h"
#include "bridges/weibo/wb_authorize_request.h"
#include "bridges/weibo/wb_image_object.h"
#include "bridges/weibo/wb_message_object.h"
#include "bridges/weibo/wb_send_message_to_weibo_request.h"
#include "bridges/weibo/weibo_sdk.h"
#include "platform/runtime/trace.h"

namespace orvik::app {

std::shared_ptr<wechat::SendMessageToWXReq> WeChatShareRequest(const SharePage& page,
                                                               int32_t scene) {
  auto message = wechat::WXMediaMessage::message();
  // Any scene other than Moments is treated as a chat, so the title goes into the description.
  bool moments = scene == kWeChatSceneMoments;
  message->setTitle(moments ? page.title : std::string());
  message->setDescription(moments ? std::string() : page.title);
  message->setThumbImage(page.icon);
  auto webpage = wechat::WXWebpageObject::object();
  webpage->setWebpageUrl(page.url);
  message->setMediaObject(webpage);

  auto request = std::make_shared<wechat::SendMessageToWXReq>();
  // Not a text-only message, so the media object set above is what gets sent.
  request->setBText(false);
  request->setMessage(message);
  request->setScene(scene);
  return request;
}

std::shared_ptr<orvik::weibo::WBSendMessageToWeiboRequest> WeiboShareRequest(
    const SharePage& page, const std::string& redirectURI) {
  namespace wb = orvik::weibo;
  auto authorize = wb::WBAuthorizeRequest::request();
  authorize->setRedirectURI(redirectURI);
  // The authorisation request asks for the scope "all".
  authorize->setScope("all");

  auto message = wb::WBMessageObject::message();
  message->setText(page.title + " " + page.url);
  // Without a JPEG the message carries no image object at all.
  if (page.iconJPEG) {
    auto image = wb::WBImageObject::object();
    image->setImageData(*page.iconJPEG);
    message->setImageObject(image);
  }
  // No access token is passed; only the authorisation request goes with the message.
  return wb::WBSendMessageToWeiboRequest::requestWithMessage_authInfo_access_token(
      message, authorize, std::nullopt);
}

bool ShareToWeChat(const SharePage& page, int32_t scene) {
  return wechat::WXApi::sendReq(WeChatShareRequest(page, scene));
}

bool ShareToWeibo(const SharePage& page, const std::string& redirectURI) {
  return orvik::weibo::WeiboSDK::sendRequest(WeiboShareRequest(page, redirectURI));
}

std::shared_ptr<orvik::qq::SendMessageToQQReq> QQShareRequest(const SharePage& page) {
  namespace qq = orvik::qq;
  // The preview image is the optional JPEG passed as it is, absent when the page has no icon.
  auto object = qq::QQApiNewsObject::objectWithURL_title_description_previewImageData(
      platform::URL::Parse(page.url), std::string(" "), page.title, page.iconJPEG);
  return qq::SendMessageToQQReq::reqWithContent(object);
}

bool QQCanTakeShares() {
  // Both checks must pass; an installed QQ without share support counts as unable.
  return orvik::qq::QQApiInterface::isQQInstalled() && orvik::qq::QQApiInterface::isQQSupportApi();
}

// Sends without checking QQCanTakeShares; that check is left to the caller.
int32_t ShareToQQ(const SharePage& page) { return orvik::qq::QQApiInterface::sendReq(QQShareRequest(page)); }

std::string QQInstallURL() { return orvik::qq::QQApiInterface::getQQInstallUrl(); }

}  // namespace orvik::app
