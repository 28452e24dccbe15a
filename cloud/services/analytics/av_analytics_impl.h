// The analytics engine of the running app: the sessions with their pages and
// events, the upload policies and their timer, the online configuration, the
// reactions to the app going to the background and back, and crash records.
// Everything runs on the main thread.
#ifndef ORVIK_CLOUD_SERVICES_ANALYTICS_AV_ANALYTICS_IMPL_H_
#define ORVIK_CLOUD_SERVICES_ANALYTICS_AV_ANALYTICS_IMPL_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/services/analytics/av_analytics_session.h"
#include "cloud/services/crash/av_exception_handler.h"
#include "platform/foundation/error.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/run_loop.h"

namespace platform {
class AppContext;
}

namespace orvik {

// Both bases matter. The engine is the crash receiver the exception handler reports to, and
// enable_shared_from_this lets timers, notifications and network replies hold weak pointers, so
// the engine is built only through CreateInContext.
class AVAnalyticsImpl : public AVCrashReceiver,
                        public std::enable_shared_from_this<AVAnalyticsImpl> {
 public:
  using ConfigBlock =
      std::function<void(const platform::Value& config, const std::optional<platform::Error>&)>;

  // Compared with the difference of two currentTimeMillis readings in
  // applicationWillEnterForeground: an absence longer than 20,000 ms ends the session.
  static constexpr double threshold = 20000.0;  // ms away that end a session
  static constexpr const char* module = "analytics";
  // User-defaults key under which onlineConfigChanged stores the fetched configuration and from
  // which initialize and isLocalEnabled read it.
  static constexpr const char* kOnlineConfigKey = "AVOS_ONLINE_CONFIG";

  // Returns the engine held by the current AppContext.
  static std::shared_ptr<AVAnalyticsImpl> sharedInstance();
  // The context argument is not used; the engine is created and initialized before it is returned.
  static std::shared_ptr<AVAnalyticsImpl> CreateInContext(platform::AppContext& context);
  ~AVAnalyticsImpl() override;

  // Records.
  std::shared_ptr<AVAnalyticsSession> currentSession() const;
  // Makes the new session current and appends it, whether or not another session is current.
  std::shared_ptr<AVAnalyticsSession> createSession();
  void beginSession();
  void endSession();
  void addActivity_seconds(const std::string& name, double seconds);
  void beginActivity(const std::string& name);
  void endActivity(const std::string& name);
  void addEvent_label_key_acc_du_attributes(const std::string& name,
                                            const std::optional<std::string>& label,
                                            const std::optional<std::string>& key, int32_t acc,
                                            double du, const platform::Dictionary* attributes);
  void beginEvent_label_key_attributes(const std::string& name,
                                       const std::optional<std::string>& label,
                                       const std::optional<std::string>& key,
                                       const platform::Dictionary* attributes);
  void endEvent_label_key_attributes(const std::string& name,
                                     const std::optional<std::string>& label,
                                     const std::optional<std::string>& key,
                                     const platform::Dictionary* attributes);

  // Uploads.
  void saveSessionsToServer(bool clear);
  // Called after each counted recording and after each policy change; it dispatches on
  // reportPolicy(), not on the stored value.
  void postRecording();
  void sendWithBatch();
  void sendWithInterval();
  void timerFired();
  void incMessageCount() { ++messageCount_; }
  // The 30th counted message is the first over the limit.
  bool exceedMessageCountThreshold() const { return messageCount_ > 29; }
  void resetMessageCount() { messageCount_ = 0; }
  // The analytics module server followed by "/stats".
  std::string myObjectPath() const;

  // Start and online configuration.
  void startInternally();
  void startInternallyWithChannel(const std::string& channel);
  void stop();
  bool isLocalEnabled() const;
  // An empty block is skipped.
  void updateOnlineConfigWithBlock(ConfigBlock block);
  void onlineConfigChanged(const platform::Value& config);
  // Applies a config without storing it; onlineConfigChanged adds the storing.
  void loadOnlineConfig(const platform::Value& config);

  // Crashes (AVCrashReceiver).
  void addException(const AVCrashException& exception) override;
  bool enableIgnoreCrash() const override { return enableIgnoreCrash_; }
  std::optional<platform::Dictionary> ignoreCrashAlertStrings() const override {
    return ignoreCrashAlertStrings_;
  }
  // Queues the records crashed processes of the app left behind.
  void deliverRecordedCrashes();

  // Life cycle.
  void applicationDidEnterBackground();
  void applicationWillEnterForeground();
  void applicationWillTerminate();

  void setLatitude_longitude(double latitude, double longitude);
  // Zero coordinates make baseInfo leave the location out of uploads.
  void clearLocation() { setLatitude_longitude(0, 0); }
  const std::vector<std::shared_ptr<AVAnalyticsSession>>& allSessionData() const { return sessions_; }
  // Drops every session, including the current one, without resetting currentSessionName_, so
  // currentSession then returns nullptr.
  void clearAllSessionData() { sessions_.clear(); }
  void clearSessionEvents(const std::string& sessionId);
  void cleanSessionFinished();
  void sync();
  std::string debugDump();

  // Fields.
  const std::string& appChannel() const { return appChannel_; }
  void setAppChannel(std::string channel) { appChannel_ = std::move(channel); }
  const std::optional<std::string>& currentSessionName() const { return currentSessionName_; }
  double sendInterval() const { return sendInterval_; }
  // Does not touch a running timer; the new interval applies from the next scheduling.
  void setSendInterval(double seconds) { sendInterval_ = seconds; }
  bool enableDebugLog() const { return enableDebugLog_; }
  void setEnableDebugLog(bool on) { enableDebugLog_ = on; }
  bool enableCrashReport() const { return enableCrashReport_; }
  void setEnableCrashReport(bool on);
  // As read: a stored 0 or 5 reads 1 on a device.
  int32_t reportPolicy() const;
  void setReportPolicy(int32_t policy);
  bool enableReport() const { return enableReport_; }
  // Only the flag changes: no timer is cancelled and no session is ended here.
  void setEnableReport(bool on) { enableReport_ = on; }
  bool enableAnalytics() const { return enableAnalytics_; }
  void setEnableAnalytics(bool on) { enableAnalytics_ = on; }
  void setEnableIgnoreCrash(bool on) { enableIgnoreCrash_ = on; }
  void setIgnoreCrashAlertStrings(std::optional<platform::Dictionary> s) {
    ignoreCrashAlertStrings_ = std::move(s);
  }
  double pauseTimeStamp() const { return pauseTimeStamp_; }
  int32_t messageCount() const { return messageCount_; }
  bool hasReportTimer() const { return reportTimer_ != 0; }
  const platform::Value& onlineConfig() const { return onlineConfig_; }
  const std::optional<platform::Dictionary>& customInfo() const { return customInfo_; }
  void setCustomInfo(std::optional<platform::Dictionary> info) { customInfo_ = std::move(info); }
  double latitude() const { return latitude_; }
  double longitude() const { return longitude_; }

 private:
  AVAnalyticsImpl();
  void initialize();
  void invalidateReportTimer();
  void scheduleReportTimer();
  platform::Dictionary baseInfo() const;

  std::string appChannel_ = "App Store";
  std::vector<std::shared_ptr<AVAnalyticsSession>> sessions_;
  // nullopt until the first session is created; endSession sets it to an empty string.
  std::optional<std::string> currentSessionName_;
  // The delay handed to the main run loop's postDelayed for the interval policy.
  double sendInterval_ = 20.0;
  bool enableDebugLog_ = false;
  // Stays false until initialize turns crash reporting on.
  bool enableCrashReport_ = false;
  // The raw value as set; read it through reportPolicy(), which maps 0 and 5 to 1.
  int32_t reportPolicy_ = 6;
  bool enableReport_ = true;
  bool enableAnalytics_ = true;
  bool enableIgnoreCrash_ = false;
  std::optional<platform::Dictionary> ignoreCrashAlertStrings_;
  // Zero while in the foreground; otherwise the currentTimeMillis of the last move to the
  // background.
  double pauseTimeStamp_ = 0.0;
  // Counts recordings since the last batch upload, and sendWithBatch resets it after uploading.
  int32_t messageCount_ = 0;
  // Zero means no upload is scheduled.
  platform::TimerId reportTimer_ = 0;
  // Null, or the "parameters" dictionary of the last loaded configuration.
  platform::Value onlineConfig_;
  std::optional<platform::Dictionary> customInfo_;
  double latitude_ = 0.0;
  double longitude_ = 0.0;
  bool crashesDelivered_ = false;
  // Holds the three life-cycle registrations made by initialize.
  std::vector<platform::ScopedObserver> observers_;
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_SERVICES_ANALYTICS_AV_ANALYTICS_IMPL_H_
