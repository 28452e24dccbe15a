// What the app gives the login facade to hear login results and the Tencent
// app messages. Every operation is optional: the defaults stand for a
// delegate without it.
#ifndef ORVIK_BRIDGES_QQ_TENCENT_SESSION_DELEGATE_H_
#define ORVIK_BRIDGES_QQ_TENCENT_SESSION_DELEGATE_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridges/qq/api_response.h"
#include "bridges/qq/tencent_api_interface.h"
#include "platform/foundation/value.h"

namespace orvik::qq {

class TencentLoginDelegate {
 public:
  virtual ~TencentLoginDelegate() = default;
  virtual void tencentDidLogin() {}
  // `cancelled`: the user gave up.
  virtual void tencentDidNotLogin(bool /*cancelled*/) {}
  virtual void tencentDidNotNetWork() {}
  // Absent: no such operation (the permissions asked for stand).
  virtual std::optional<std::vector<std::string>> getAuthorizedPermissions_withExtraParams(
      const std::vector<std::string>& /*permissions*/, const platform::Dictionary& /*extra*/) {
    return std::nullopt;
  }
};

class TencentSessionDelegate : public TencentLoginDelegate, public TencentApiInterfaceDelegate {
 public:
  virtual void tencentDidLogout() {}
  // An open-platform answer that came back through QQ.
  virtual void responseDidReceived_forMessage(const std::shared_ptr<APIResponse>& /*response*/,
                                              const std::string& /*message*/) {}
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_TENCENT_SESSION_DELEGATE_H_
