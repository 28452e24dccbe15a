// The share targets' sends: each builds its bridge's message from the page
// on screen and the app's icon, and hands it to the bridge. What the other
// app answers comes back later through the app delegate's URL routing.
#ifndef ORVIK_APP_SHARE_SHARE_DISPATCH_H_
#define ORVIK_APP_SHARE_SHARE_DISPATCH_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/value.h"
#include "platform/ui/image.h"

namespace orvik::wechat {
class SendMessageToWXReq;
}
namespace orvik::weibo {
class WBSendMessageToWeiboRequest;
}
namespace orvik::qq {
class SendMessageToQQReq;
}

namespace orvik::app {

// What every target shares.
struct SharePage {
  std::string title;                       // "" for a page without a title
  std::string url;                         // "" before a page was shown
  platform::ImagePtr icon;                 // null when the bundle has none
  std::optional<platform::Data> iconJPEG;  // quality 0.8; absent without an icon
};

// WeChat's places for a message.
inline constexpr int32_t kWeChatSceneChat = 0;
inline constexpr int32_t kWeChatSceneMoments = 1;

// A web page message. Moments shows the title, a chat the description, so
// the page title goes where the scene shows it and the other stays empty.
std::shared_ptr<wechat::SendMessageToWXReq> WeChatShareRequest(const SharePage& page,
                                                               int32_t scene);
// "title address" with the icon as picture. The authorisation request rides
// along for the bridge's fallback when the Weibo app cannot post.
std::shared_ptr<orvik::weibo::WBSendMessageToWeiboRequest> WeiboShareRequest(
    const SharePage& page, const std::string& redirectURI);

// The bridges' send results; the share sheet shows none of them.
bool ShareToWeChat(const SharePage& page, int32_t scene);
bool ShareToWeibo(const SharePage& page, const std::string& redirectURI);
// The QQ install alert's question.
inline constexpr const char* kQQInstallAlertMessage = "您的手机未安装支持此功能的QQ，打算安装吗？";

// A news message to a QQ chat: the title stays a blank, which QQ shows as
// no title, and the page title becomes the description.
std::shared_ptr<orvik::qq::SendMessageToQQReq> QQShareRequest(const SharePage& page);
// QQ is installed and takes shares.
bool QQCanTakeShares();
// The QQ bridge's result code.
int32_t ShareToQQ(const SharePage& page);
std::string QQInstallURL();

}  // namespace orvik::app

#endif  // ORVIK_APP_SHARE_SHARE_DISPATCH_H_
