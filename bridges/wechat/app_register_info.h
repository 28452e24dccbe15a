// WeChat's record of a registered app, in the platform's keyed-archive form.
// Nothing in this app creates or reads one; its archive form is fixed so that
// an archive written by either side reads on the other. rankWeight is a
// working value and is not archived.
#ifndef ORVIK_BRIDGES_WECHAT_APP_REGISTER_INFO_H_
#define ORVIK_BRIDGES_WECHAT_APP_REGISTER_INFO_H_

#include <cstdint>
#include <string>

#include "bridges/wechat/wx_types.h"
#include "platform/foundation/keyed_archive.h"

namespace orvik::wechat {

// A plain record of an app registration. Each field has a getter and a setter with no checks, and
// all archiving goes through encodeWithCoder and initWithCoder. Texts start absent, flags false
// and numbers 0.
class AppRegisterInfo : public platform::Archivable {
 public:
  // Makes the class known to the unarchiver by its name; idempotent.
  static void registerArchiveClass();

  // Returns the same name that registerArchiveClass registers; the two literals must stay equal
  // for an archive to map back to this class.
  std::string archiveClassName() const override { return "AppRegisterInfo"; }
  void encodeWithCoder(platform::KeyedEncoder& coder) const override;
  // Always returns true and overwrites every archived field, but leaves rankWeight as it was.
  bool initWithCoder(const platform::KeyedDecoder& coder) override;

  // "{ name:%@ appid:%@}" with appName and appID.
  std::string description() const;

  // Archived under the key "added".
  bool appAddedByUser() const { return appAddedByUser_; }
  void setAppAddedByUser(bool appAddedByUser) { appAddedByUser_ = appAddedByUser; }
  const Text& appID() const { return appID_; }
  void setAppID(Text appID) { appID_ = std::move(appID); }
  const Text& appIdentifier() const { return appIdentifier_; }
  void setAppIdentifier(Text appIdentifier) { appIdentifier_ = std::move(appIdentifier); }
  const Text& appName() const { return appName_; }
  void setAppName(Text appName) { appName_ = std::move(appName); }
  const Text& appName4ZhTw() const { return appName4ZhTw_; }
  void setAppName4ZhTw(Text appName4ZhTw) { appName4ZhTw_ = std::move(appName4ZhTw); }
  const Text& appName4EnUs() const { return appName4EnUs_; }
  void setAppName4EnUs(Text appName4EnUs) { appName4EnUs_ = std::move(appName4EnUs); }
  // Archived under "description"; the description() method does not return it but formats appName
  // and appID.
  const Text& appDescription() const { return appDescription_; }
  void setAppDescription(Text appDescription) { appDescription_ = std::move(appDescription); }
  const Text& appDescription4EnUs() const { return appDescription4EnUs_; }
  void setAppDescription4EnUs(Text appDescription4EnUs) { appDescription4EnUs_ = std::move(appDescription4EnUs); }
  const Text& appDescription4ZhTw() const { return appDescription4ZhTw_; }
  void setAppDescription4ZhTw(Text appDescription4ZhTw) { appDescription4ZhTw_ = std::move(appDescription4ZhTw); }
  // Archived under the key "appurl".
  const Text& appInstallUrl() const { return appInstallUrl_; }
  void setAppInstallUrl(Text appInstallUrl) { appInstallUrl_ = std::move(appInstallUrl); }
  bool needUpdateInfo() const { return needUpdateInfo_; }
  void setNeedUpdateInfo(bool needUpdateInfo) { needUpdateInfo_ = needUpdateInfo; }
  bool needUpdateIcon() const { return needUpdateIcon_; }
  void setNeedUpdateIcon(bool needUpdateIcon) { needUpdateIcon_ = needUpdateIcon; }
  // Archived under "needUpdateWaterMark", with a capital M unlike the member name.
  bool needUpdateWatermark() const { return needUpdateWatermark_; }
  void setNeedUpdateWatermark(bool needUpdateWatermark) { needUpdateWatermark_ = needUpdateWatermark; }
  int64_t appInfoVer() const { return appInfoVer_; }
  void setAppInfoVer(int64_t appInfoVer) { appInfoVer_ = appInfoVer; }
  // Archived under "appiconurl"; appWatermarkUrl is archived likewise under "appwatermarkurl".
  const Text& appIconUrl() const { return appIconUrl_; }
  void setAppIconUrl(Text appIconUrl) { appIconUrl_ = std::move(appIconUrl); }
  const Text& appWatermarkUrl() const { return appWatermarkUrl_; }
  void setAppWatermarkUrl(Text appWatermarkUrl) { appWatermarkUrl_ = std::move(appWatermarkUrl); }
  int64_t lastUpdateInfoTime() const { return lastUpdateInfoTime_; }
  void setLastUpdateInfoTime(int64_t lastUpdateInfoTime) { lastUpdateInfoTime_ = lastUpdateInfoTime; }
  int64_t lastUpdateWatermarkTime() const { return lastUpdateWatermarkTime_; }
  void setLastUpdateWatermarkTime(int64_t lastUpdateWatermarkTime) { lastUpdateWatermarkTime_ = lastUpdateWatermarkTime; }
  int64_t lastUpdateIconTime() const { return lastUpdateIconTime_; }
  void setLastUpdateIconTime(int64_t lastUpdateIconTime) { lastUpdateIconTime_ = lastUpdateIconTime; }
  const Text& appTypeList() const { return appTypeList_; }
  void setAppTypeList(Text appTypeList) { appTypeList_ = std::move(appTypeList); }
  const Text& appDevInfo() const { return appDevInfo_; }
  void setAppDevInfo(Text appDevInfo) { appDevInfo_ = std::move(appDevInfo); }
  // 32-bit here but archived as a 64-bit integer; decoding narrows it back.
  int32_t appInfoFlag() const { return appInfoFlag_; }
  void setAppInfoFlag(int32_t appInfoFlag) { appInfoFlag_ = appInfoFlag; }
  int32_t appUpdateVersion() const { return appUpdateVersion_; }
  void setAppUpdateVersion(int32_t appUpdateVersion) { appUpdateVersion_ = appUpdateVersion; }
  bool appCanShowNew() const { return appCanShowNew_; }
  void setAppCanShowNew(bool appCanShowNew) { appCanShowNew_ = appCanShowNew; }
  bool isNewApp() const { return isNewApp_; }
  void setIsNewApp(bool isNewApp) { isNewApp_ = isNewApp; }
  const Text& appDownloadUrl() const { return appDownloadUrl_; }
  void setAppDownloadUrl(Text appDownloadUrl) { appDownloadUrl_ = std::move(appDownloadUrl); }
  const Text& appDownloadUrlMD5() const { return appDownloadUrlMD5_; }
  void setAppDownloadUrlMD5(Text appDownloadUrlMD5) { appDownloadUrlMD5_ = std::move(appDownloadUrlMD5); }
  // encodeWithCoder writes only the low 32 bits as a signed value, so 2147483648 is stored as
  // -2147483648, while decoding reads all 64 bits.
  int64_t nextUpdateInfoTime() const { return nextUpdateInfoTime_; }
  void setNextUpdateInfoTime(int64_t nextUpdateInfoTime) { nextUpdateInfoTime_ = nextUpdateInfoTime; }
  // Encoding and decoding never touch it, so a freshly decoded record has 0 here.
  uint32_t rankWeight() const { return rankWeight_; }
  void setRankWeight(uint32_t rankWeight) { rankWeight_ = rankWeight; }

 private:
  bool appAddedByUser_ = false;
  // An absent Text is left out of the archive entirely, unlike an empty string, which is present
  // and gets written.
  Text appID_;
  Text appIdentifier_;
  Text appName_;
  Text appName4ZhTw_;
  Text appName4EnUs_;
  Text appDescription_;
  Text appDescription4EnUs_;
  Text appDescription4ZhTw_;
  Text appInstallUrl_;
  bool needUpdateInfo_ = false;
  bool needUpdateIcon_ = false;
  bool needUpdateWatermark_ = false;
  // Signed 64-bit and always archived, even when 0.
  int64_t appInfoVer_ = 0;
  Text appIconUrl_;
  Text appWatermarkUrl_;
  // The three last-update times are kept and archived as raw 64-bit integers; nothing here gives
  // them a unit.
  int64_t lastUpdateInfoTime_ = 0;
  int64_t lastUpdateWatermarkTime_ = 0;
  int64_t lastUpdateIconTime_ = 0;
  // Held as a single optional text, not a list; any structure inside it is opaque here.
  Text appTypeList_;
  Text appDevInfo_;
  // These two are 32-bit in memory and 64-bit in the archive.
  int32_t appInfoFlag_ = 0;
  int32_t appUpdateVersion_ = 0;
  bool appCanShowNew_ = false;
  bool isNewApp_ = false;
  // Archived under "appdownloadurl" and "appdownloadurlmd5"; nothing here checks the second
  // against the first.
  Text appDownloadUrl_;
  Text appDownloadUrlMD5_;
  // Full 64 bits in memory; see nextUpdateInfoTime() for the narrowing on encode.
  int64_t nextUpdateInfoTime_ = 0;
  // Only callers set it; the archiving code never reads or writes it.
  uint32_t rankWeight_ = 0;
};

}  // namespace orvik::wechat

#endif  // ORVIK_BRIDGES_WECHAT_APP_REGISTER_INFO_H_
