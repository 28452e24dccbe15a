/*
 * Gives AppRegisterInfo its archive behaviour: the class is registered once under its name, an
 * encoder writes each field under a fixed key, and a decoder reads the same keys back. Optional
 * texts are written only when set, while the flags and numbers are always written, even at 0 or
 * false. The key strings are the stored format, not the field names, so they must not change with
 * a rename. Several keys differ from their fields, such as "added", "appurl" and
 * "needUpdateWaterMark".
 */
#include "bridges/wechat/app_register_info.h"

#include <mutex>

namespace orvik::wechat {

void AppRegisterInfo::registerArchiveClass() {
  // call_once makes repeated or concurrent calls register the class exactly once.
  static std::once_flag once;
  std::call_once(once, [] { platform::RegisterArchivable<AppRegisterInfo>("AppRegisterInfo"); });
}

// An absent text leaves its key out of the archive instead of writing an empty value, so a decoder
// sees that key as missing.
void AppRegisterInfo::encodeWithCoder(platform::KeyedEncoder& coder) const {
  coder.encodeBool("added", appAddedByUser_);
  if (appID_) coder.encodeObject("appID", *appID_);
  if (appIdentifier_) coder.encodeObject("appIdentifier", *appIdentifier_);
  if (appName_) coder.encodeObject("appName", *appName_);
  if (appName4ZhTw_) coder.encodeObject("appName4ZhTw", *appName4ZhTw_);
  if (appName4EnUs_) coder.encodeObject("appName4EnUs", *appName4EnUs_);
  if (appDescription_) coder.encodeObject("description", *appDescription_);
  if (appDescription4EnUs_) coder.encodeObject("description4EnUs", *appDescription4EnUs_);
  if (appDescription4ZhTw_) coder.encodeObject("description4ZhTw", *appDescription4ZhTw_);
  if (appInstallUrl_) coder.encodeObject("appurl", *appInstallUrl_);
  coder.encodeBool("needUpdateInfo", needUpdateInfo_);
  coder.encodeBool("needUpdateIcon", needUpdateIcon_);
  coder.encodeBool("needUpdateWaterMark", needUpdateWatermark_);
  coder.encodeInt64("appInfoVer", appInfoVer_);
  if (appIconUrl_) coder.encodeObject("appiconurl", *appIconUrl_);
  if (appWatermarkUrl_) coder.encodeObject("appwatermarkurl", *appWatermarkUrl_);
  coder.encodeInt64("lastUpdateInfoTime", lastUpdateInfoTime_);
  coder.encodeInt64("lastUpdateWatermarkTime", lastUpdateWatermarkTime_);
  coder.encodeInt64("lastUpdateIconTime", lastUpdateIconTime_);
  if (appTypeList_) coder.encodeObject("apptypelist", *appTypeList_);
  if (appDevInfo_) coder.encodeObject("appdevinfo", *appDevInfo_);
  coder.encodeInt64("appinfoflag", appInfoFlag_);
  coder.encodeInt64("appupdateversion", appUpdateVersion_);
  coder.encodeBool("appcanshownew", appCanShowNew_);
  coder.encodeBool("isnewapp", isNewApp_);
  if (appDownloadUrl_) coder.encodeObject("appdownloadurl", *appDownloadUrl_);
  if (appDownloadUrlMD5_) coder.encodeObject("appdownloadurlmd5", *appDownloadUrlMD5_);
  // Written as a 32-bit integer, read back as a full one.
  coder.encodeInt64("nextupdateinfotime", static_cast<int32_t>(nextUpdateInfoTime_));
}

bool AppRegisterInfo::initWithCoder(const platform::KeyedDecoder& coder) {
  // Every key is read unconditionally, in the same order the encoder writes them; what a missing
  // key turns into is left to the decoder.
  appAddedByUser_ = coder.decodeBool("added");
  appID_ = coder.decodeObject("appID").toString();
  appIdentifier_ = coder.decodeObject("appIdentifier").toString();
  appName_ = coder.decodeObject("appName").toString();
  appName4ZhTw_ = coder.decodeObject("appName4ZhTw").toString();
  appName4EnUs_ = coder.decodeObject("appName4EnUs").toString();
  appDescription_ = coder.decodeObject("description").toString();
  appDescription4EnUs_ = coder.decodeObject("description4EnUs").toString();
  appDescription4ZhTw_ = coder.decodeObject("description4ZhTw").toString();
  appInstallUrl_ = coder.decodeObject("appurl").toString();
  needUpdateInfo_ = coder.decodeBool("needUpdateInfo");
  needUpdateIcon_ = coder.decodeBool("needUpdateIcon");
  needUpdateWatermark_ = coder.decodeBool("needUpdateWaterMark");
  appInfoVer_ = coder.decodeInt64("appInfoVer");
  appIconUrl_ = coder.decodeObject("appiconurl").toString();
  appWatermarkUrl_ = coder.decodeObject("appwatermarkurl").toString();
  lastUpdateInfoTime_ = coder.decodeInt64("lastUpdateInfoTime");
  lastUpdateWatermarkTime_ = coder.decodeInt64("lastUpdateWatermarkTime");
  lastUpdateIconTime_ = coder.decodeInt64("lastUpdateIconTime");
  appTypeList_ = coder.decodeObject("apptypelist").toString();
  appDevInfo_ = coder.decodeObject("appdevinfo").toString();
  // The archive holds 64 bits but these fields hold 32; a stored value outside the 32-bit range is
  // narrowed by the cast, not clamped.
  appInfoFlag_ = static_cast<int32_t>(coder.decodeInt64("appinfoflag"));
  appUpdateVersion_ = static_cast<int32_t>(coder.decodeInt64("appupdateversion"));
  appCanShowNew_ = coder.decodeBool("appcanshownew");
  isNewApp_ = coder.decodeBool("isnewapp");
  appDownloadUrl_ = coder.decodeObject("appdownloadurl").toString();
  appDownloadUrlMD5_ = coder.decodeObject("appdownloadurlmd5").toString();
  // Read as a full 64-bit value, so a wide value from another writer survives here even though
  // encodeWithCoder narrows it.
  nextUpdateInfoTime_ = coder.decodeInt64("nextupdateinfotime");
  // Decoding never reports failure.
  return true;
}

std::string AppRegisterInfo::description() const {
  // An absent name or ID prints as "(null)": a record with appName "Demo" and no appID gives "{
  // name:Demo appid:(null)}".
  return "{ name:" + appName_.value_or("(null)") + " appid:" + appID_.value_or("(null)") + "}";
}

}  // namespace orvik::wechat
