// What the app calls for QQ: send a request to a QQ chat or QZone, answer
// QQ, test whether QQ is there, and turn every URL that opens the app into
// delegate calls. Class-level; the state is the running app's.
#ifndef ORVIK_BRIDGES_QQ_QQ_API_INTERFACE_H_
#define ORVIK_BRIDGES_QQ_QQ_API_INTERFACE_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridges/qq/qq_api_interface_delegate.h"
#include "bridges/qq/qq_api_message.h"
#include "bridges/qq/qq_api_types.h"
#include "bridges/qq/qq_base_req.h"
#include "bridges/qq/qq_base_resp.h"
#include "platform/foundation/url.h"

namespace orvik::qq {

class QQApiInterface {
 public:
  static QQApiSendResultCode sendReq(const std::shared_ptr<QQBaseReq>& req);
  static QQApiSendResultCode SendReqToQZone(const std::shared_ptr<QQBaseReq>& req);
  static QQApiSendResultCode sendResp(const std::shared_ptr<QQBaseResp>& resp);
  static QQApiSendResultCode sendGetMessageFromQQResp(const std::shared_ptr<QQBaseResp>& resp);
  static QQApiSendResultCode sendShowMessageFromQQResp(const std::shared_ptr<QQBaseResp>& resp);

  // True when the URL was QQ's and was handled. The delegate is used only
  // during the call (null: QQ's requests and answers are read and dropped).
  static bool handleOpenURL_delegate(const std::optional<platform::URL>& url,
                                     QQApiInterfaceDelegate* delegate);

  static bool isQQInstalled();
  static bool isQQSupportApi();
  static bool openQQ();
  static std::string getQQInstallUrl();
  static void getQQUinOnlineStatues_delegate(const std::vector<std::string>& uins,
                                             std::weak_ptr<QQApiInterfaceDelegate> delegate);

  static QQApiSendResultCode SendMessageToQQRequest(const std::shared_ptr<QQApiMessage>& message);
  static QQApiSendResultCode responseToGetMessageFromQQ(const std::shared_ptr<QQApiMessage>& message);
  static QQApiSendResultCode responseToShowMessageFromQQ(const std::shared_ptr<QQApiMessage>& message);

  // The steps of handleOpenURL_delegate.
  static bool showMessageRequestFromQQ_delegate(const std::shared_ptr<QQApiMessage>& message,
                                                QQApiInterfaceDelegate* delegate);
  static bool getMessageRequestFromQQ(const std::shared_ptr<QQApiMessage>& message,
                                      QQApiInterfaceDelegate* delegate);
  static bool responseToSendMessageToQQ_delegate(const std::shared_ptr<QQApiMessage>& message,
                                                 QQApiInterfaceDelegate* delegate);
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_QQ_API_INTERFACE_H_
