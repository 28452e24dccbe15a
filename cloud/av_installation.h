// This app installation on this device as the backend keeps it (class
// "_Installation"): push device token, icon badge, time zone and channels.
// One current installation per process, kept on disk between launches so
// that an unchanged record is not sent again within a day.
#ifndef ORVIK_CLOUD_AV_INSTALLATION_H_
#define ORVIK_CLOUD_AV_INSTALLATION_H_

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "cloud/av_object.h"
#include "cloud/av_query.h"

namespace orvik {

class AVInstallation : public AVObject {
 public:
  static constexpr double kRefreshInterval = 86400;  // one day

  AVInstallation();

  static std::string className() { return "_Installation"; }
  static std::string parseClassName() { return "_Installation"; }
  static std::string endPoint() { return "installations"; }
  static std::string installationTag() { return "Installation"; }
  static std::string deviceType() { return "ios"; }
  // A new installation, restored from the local cache file when there is one.
  static std::shared_ptr<AVInstallation> installation();
  // A new installation that does not read the cache (decoded records).
  static std::shared_ptr<AVInstallation> installationWithoutCache();
  static std::shared_ptr<AVQuery> query();
  static std::shared_ptr<AVQuery> installationQuery();
  // The process's installation, made (and restored) on first use.
  static std::shared_ptr<AVInstallation> currentInstallation();
  static std::optional<std::filesystem::path> currentInstallationArchivePath();
  // The device's time-zone name ("Asia/Shanghai"); "UTC" when unknown.
  static std::string systemTimeZoneName();

  // Declared properties.
  const std::string& deviceTypeValue() const { return deviceType_; }
  void setDeviceType(std::string type) { deviceType_ = std::move(type); }
  const std::optional<std::string>& deviceToken() const { return deviceToken_; }
  void setDeviceToken(std::optional<std::string> token);
  int64_t badge() const { return badge_; }
  void setBadge(int64_t badge);
  const std::string& timeZone() const { return timeZone_; }
  void setTimeZone(std::string name) { timeZone_ = std::move(name); }
  const std::optional<platform::Array>& channels() const { return channels_; }
  void setChannels(std::optional<platform::Array> channels);
  const std::optional<std::string>& installationId() const { return installationId_; }
  void setInstallationId(std::optional<std::string> id) { installationId_ = std::move(id); }

  // The token bytes as lower-case hex; unchanged bytes record nothing
  // unless `submit`, which always refreshes the installation fields.
  void setDeviceTokenFromData(const platform::Data& data);
  void setDeviceTokenFromData_submit(const platform::Data& data, bool submit);
  // Fills `d` with the installation's fields (refreshing the time zone).
  platform::Dictionary& updateInstallationDictionary(platform::Dictionary& d);

  std::vector<AVPropertyInfo> declaredProperties() const override;
  std::optional<platform::Error> preSave() override;
  void postSave() override;
  platform::Dictionary initialBodyData() override;
  std::string archiveClassName() const override { return "AVInstallation"; }

 private:
  void restoreFromCache();

  std::string deviceType_ = "ios";
  std::optional<std::string> deviceToken_;
  int64_t badge_ = 0;
  std::string timeZone_;
  std::optional<platform::Array> channels_;
  std::optional<std::string> installationId_;
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_AV_INSTALLATION_H_
