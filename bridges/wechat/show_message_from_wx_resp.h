// This app's answer to a ShowMessageFromWXReq; it carries no content.
#ifndef ORVIK_BRIDGES_WECHAT_SHOW_MESSAGE_FROM_WX_RESP_H_
#define ORVIK_BRIDGES_WECHAT_SHOW_MESSAGE_FROM_WX_RESP_H_

#include "bridges/wechat/base_resp.h"

namespace orvik::wechat {

class ShowMessageFromWXResp : public BaseResp {};

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_SHOW_MESSAGE_FROM_WX_RESP_H_
