/*
 * Registers AppSettingItem with the unarchiver exactly once and maps its four fields to archive
 * keys. The two texts are written only when set, and flag and appAddedByUser are always written.
 * Decoding reads flag as 64 bits, narrows it to 32 and never reports failure.
 */
#include "bridges/wechat/app_setting_item.h"

#include <mutex>

namespace orvik::wechat {

void AppSettingItem::registerArchiveClass() {
  static std::once_flag once;
  std::call_once(once, [] { platform::RegisterArchivable<AppSettingItem>("AppSettingItem"); });
}

void AppSettingItem::encodeWithCoder(platform::KeyedEncoder& coder) const {
  if (appID_) coder.encodeObject("appID", *appID_);
  if (openID_) coder.encodeObject("openID", *openID_);
  coder.encodeInt64("flag", flag_);
  coder.encodeBool("appAddedByUser", appAddedByUser_);
}

bool AppSettingItem::initWithCoder(const platform::KeyedDecoder& coder) {
  appID_ = coder.decodeObject("appID").toString();
  openID_ = coder.decodeObject("openID").toString();
  flag_ = static_cast<int32_t>(coder.decodeInt64("flag"));
  appAddedByUser_ = coder.decodeBool("appAddedByUser");
  return true;
}

}  // namespace orvik::wechat
