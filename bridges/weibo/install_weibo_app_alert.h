// The install prompt shown when a request cannot go to Weibo because the app
// is missing: "download now" opens Weibo's download page, "later" answers
// the request on Weibo's behalf with status -4.
#ifndef ORVIK_BRIDGES_WEIBO_INSTALL_WEIBO_APP_ALERT_H_
#define ORVIK_BRIDGES_WEIBO_INSTALL_WEIBO_APP_ALERT_H_

#include <cstdint>
#include <memory>

#include "platform/ui/alert_view.h"

namespace orvik::weibo {

class WBDataTransferObject;

class InstallWeiboAppAlert : public platform::AlertViewDelegate,
                             public std::enable_shared_from_this<InstallWeiboAppAlert> {
 public:
  static constexpr const char* kDownloadPageURL = "https://app.weibo.cn/appdetail.php?appID=84560";

  // Keeps `object` and shows the prompt, with this alert as its delegate.
  void alertWithTransferObject(const std::shared_ptr<WBDataTransferObject>& object);

  const std::shared_ptr<WBDataTransferObject>& transferObject() const { return transferObject_; }

  void alertView_clickedButtonAtIndex(platform::AlertView& alertView, int64_t buttonIndex) override;

 private:
  std::shared_ptr<WBDataTransferObject> transferObject_;
};

}  // namespace orvik::weibo

#endif  // ORVIK_BRIDGES_WEIBO_INSTALL_WEIBO_APP_ALERT_H_
