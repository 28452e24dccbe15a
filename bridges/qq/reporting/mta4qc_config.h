// The settings of the Tencent usage reporting (`MTA4QCConfig`), one per app
// process (`getInstance`, in the app's context). Every setting can be read
// and changed from any thread; the reporting reads a snapshot per event.
#ifndef ORVIK_BRIDGES_QQ_REPORTING_MTA4QC_CONFIG_H_
#define ORVIK_BRIDGES_QQ_REPORTING_MTA4QC_CONFIG_H_

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvik::qq {

// How an event travels (`reportStrategy`).
enum MTA4QCReportStrategy : int {
  // Sent at once; stored when that fails; a success sends the stored ones.
  MTA4QC_STRATEGY_INSTANT = 1,
  // Stored; `minBatchReportCount` stored events go together.
  MTA4QC_STRATEGY_BATCH = 2,
  // Stored, for a send at the next launch (or an explicit commit).
  MTA4QC_STRATEGY_APP_LAUNCH = 3,
  // As INSTANT on Wi-Fi, else stored.
  MTA4QC_STRATEGY_ONLY_WIFI = 4,
  // Stored; everything stored goes once every `sendPeriodMinutes`.
  MTA4QC_STRATEGY_PERIOD = 5,
  // Stored (a developer's build commits by hand).
  MTA4QC_STRATEGY_DEVELOPER = 6,
};

// The values every process starts with.
struct MTA4QCSettings {
  bool debugEnable = false;
  bool statEnable = true;
  int sessionTimeoutSecs = 30;
  int maxLoadEventCount = 30;
  int maxSendRetryCount = 3;
  int minBatchReportCount = 30;
  int maxStoreEventCount = 1024;
  int sendPeriodMinutes = 1440;
  int reportStrategy = MTA4QC_STRATEGY_APP_LAUNCH;
  int maxParallelTimingEvents = 1024;
  bool smartReporting = true;
  bool autoExceptionCaught = true;
  std::string channel = "appstore";
  std::optional<std::string> appkey;
  // The QQ account the app's user logged in with.
  std::optional<std::string> qq;
};

class MTA4QCConfig {
 public:
  static std::shared_ptr<MTA4QCConfig> getInstance();

  MTA4QCSettings settings() const;
  void update(const std::function<void(MTA4QCSettings&)>& change);

  bool statEnable() const { return settings().statEnable; }
  void setStatEnable(bool on) {
    update([on](MTA4QCSettings& s) { s.statEnable = on; });
  }
  int reportStrategy() const { return settings().reportStrategy; }
  void setReportStrategy(int strategy) {
    update([strategy](MTA4QCSettings& s) { s.reportStrategy = strategy; });
  }
  void setSmartReporting(bool on) {
    update([on](MTA4QCSettings& s) { s.smartReporting = on; });
  }
  void setQQ(std::optional<std::string> qq) {
    update([&qq](MTA4QCSettings& s) { s.qq = std::move(qq); });
  }

 private:
  mutable std::mutex mu_;
  MTA4QCSettings settings_;  // guarded by mu_
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_REPORTING_MTA4QC_CONFIG_H_
