/*
 * Handles the two buttons of the install prompt for the object kept in transferObject_. Download
 * opens the page and removes the object from the pasteboard; cancel sends a declined response
 * straight back to this app.
 */
#include "bridges/weibo/install_weibo_app_alert.h"

#include "bridges/weibo/wb_base_request.h"
#include "bridges/weibo/wb_base_response.h"
#include "bridges/weibo/weibo_sdk.h"
#include "platform/device/application.h"

namespace orvik::weibo {

void InstallWeiboAppAlert::alertWithTransferObject(
    const std::shared_ptr<WBDataTransferObject>& object) {
  transferObject_ = object;
  auto alert = std::make_shared<platform::AlertView>(
      std::nullopt, "未安装微博客户端，\n是否现在去下载？", weak_from_this(), "以后再说",
      std::vector<std::string>{"现在下载"});
  alert->show();
}

void InstallWeiboAppAlert::alertView_clickedButtonAtIndex(platform::AlertView& alertView,
                                                          int64_t buttonIndex) {
  // Taking the object out first means one click uses it up; any later click finds nothing and
  // returns.
  auto object = std::move(transferObject_);
  transferObject_.reset();
  if (!object) return;
  if (buttonIndex == alertView.firstOtherButtonIndex()) {
    if (auto application = platform::Application::shared()) {
      application->openURL(kDownloadPageURL);
    }
    object->removeFromPasteboard();
  } else if (buttonIndex == alertView.cancelButtonIndex()) {
    auto request = std::dynamic_pointer_cast<WBBaseRequest>(object);
    const WBTransferClass* responseClass =
        request ? request->transferClass().responseClass : nullptr;
    // Only a request whose class names a response class gets an answer; responses and other
    // objects stop here.
    if (responseClass == nullptr) return;
    auto response = std::static_pointer_cast<WBBaseResponse>(responseClass->create());
    response->setStatusCode(WBStatusCode::kInstallDeclined);
    // The copied request ID lets the receiver match the reply to its request.
    response->setRequestID(request->requestID());
    WeiboSDK::directlySendResponseToCurrentApp(response);
  }
}

}  // namespace orvik::weibo
