// A per-app setting record of WeChat's, kept in the platform's keyed-archive
// form. Nothing in this app creates or reads one; its archive form is fixed so
// that an archive written by either side reads on the other.
#ifndef ORVIK_BRIDGES_WECHAT_APP_SETTING_ITEM_H_
#define ORVIK_BRIDGES_WECHAT_APP_SETTING_ITEM_H_

#include <cstdint>
#include <string>

#include "bridges/wechat/wx_types.h"
#include "platform/foundation/keyed_archive.h"

namespace orvik::wechat {

class AppSettingItem : public platform::Archivable {
 public:
  // Makes the class known to the unarchiver by its name; idempotent.
  static void registerArchiveClass();

  std::string archiveClassName() const override { return "AppSettingItem"; }
  void encodeWithCoder(platform::KeyedEncoder& coder) const override;
  bool initWithCoder(const platform::KeyedDecoder& coder) override;

  const Text& appID() const { return appID_; }
  void setAppID(Text appID) { appID_ = std::move(appID); }
  const Text& openID() const { return openID_; }
  void setOpenID(Text openID) { openID_ = std::move(openID); }
  int32_t flag() const { return flag_; }
  void setFlag(int32_t flag) { flag_ = flag; }
  bool appAddedByUser() const { return appAddedByUser_; }
  void setAppAddedByUser(bool appAddedByUser) { appAddedByUser_ = appAddedByUser; }

 private:
  Text appID_;
  Text openID_;
  int32_t flag_ = 0;
  bool appAddedByUser_ = false;
};

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_APP_SETTING_ITEM_H_
