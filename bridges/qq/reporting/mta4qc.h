// The Tencent usage reporting (`MTA4QC`): the QQ bridge reports its
// own use to the Tencent statistics service. The login facade starts it at
// every launch (start4QQConnect with the application id) when the bridge's
// policy allows it. Sessions and events become JSON texts, are kept in the
// SQLite store and go to the service in batches as the report strategy says.
//
// The facade belongs to the running app's context: it is made by
// startWithAppkey and released when the app's process ends. All its work
// runs on its serial queue "QCTencentAnalysis", which registers with the
// main run loop like every queue, so a settle (the script's `wait`) lets it
// finish; the store and the dispatcher run on queues of their own.
#ifndef ORVIK_BRIDGES_QQ_REPORTING_MTA4QC_H_
#define ORVIK_BRIDGES_QQ_REPORTING_MTA4QC_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bridges/qq/reporting/mta4qc_config.h"
#include "bridges/qq/reporting/mta4qc_event.h"
#include "platform/foundation/value.h"
#include "platform/runtime/notification_center.h"

namespace platform {
class Application;
class DispatchQueue;
class UserDefaults;
}  // namespace platform

namespace orvik::qq {

class MTA4QCDataConfigHolder;
class MTA4QCDispatcher;
class MTA4QCStore;

class MTA4QC : public std::enable_shared_from_this<MTA4QC> {
 public:
  static constexpr const char* kQueueLabel = "QCTencentAnalysis";
  static constexpr const char* kQQConnectChannel = "QQConnect";
  // User-defaults key of the last periodic send (seconds since 1970).
  static constexpr const char* kDataSentKey = "MTA4QC_SDK_DATA_SENT_TS";

  // What the reporting did with one event, for tests and the command line.
  struct Counters {
    int64_t reported = 0;  // events that reached the strategy
    int64_t stored = 0;    // inserts that worked
    int64_t dropped = 0;   // reporting off, or a strategy it does not know
    int64_t uploads = 0;   // batches sent
    int64_t uploadFailures = 0;
    int64_t eventsSent = 0;  // events in batches the service took
  };

  // The QQ bridge's start: period 1440 minutes, strategy 5, channel
  // "QQConnect", then startWithAppkey with "Iqc" + the application id.
  static void start4QQConnect(const std::string& appId);
  // Starts the reporting of the running app under `appkey`: nothing when
  // reporting is disabled, the key is empty or it runs already. True when
  // it runs afterwards.
  static bool startWithAppkey(const std::string& appkey);
  // The running app's reporting; null until started (or without an app).
  static std::shared_ptr<MTA4QC> sharedInstance();

  // The bridge's policy switches the reporting on or off; switching it on
  // starts it for `appId` when it does not run yet.
  static void setReportingEnabled(bool enabled, const std::string& appId);
  // Names the QQ account the user logged in with, then reports it
  // (an additional-information event).
  static void reportQQ(const std::string& qq);
  // Custom events (type 1000) of the running app's reporting; nothing when
  // it does not run.
  static void trackCustomKeyValueEvent_props(const std::string& eventId, const platform::Dictionary& props);
  static void trackCustomEvent_args(const std::string& eventId, const platform::Array& args);
  // Sends up to `maxCount` stored events now (negative: all of them).
  static void commitCachedStats(int64_t maxCount);

  ~MTA4QC();
  MTA4QC(const MTA4QC&) = delete;
  MTA4QC& operator=(const MTA4QC&) = delete;

  // The session id, beginning a new session when there is none, the day
  // changed, or (with `activityTimesOut`) sessionTimeoutSecs passed since
  // the last call. Runs on the reporting's queue; waits for it.
  uint32_t getSessionID(bool activityTimesOut);
  // Reports an event through the strategy, on the reporting's queue.
  void reportEvent(std::shared_ptr<MTA4QCEvent> event);
  void trackCustomEvent(std::string eventId, std::optional<platform::Array> args,
                        std::optional<platform::Dictionary> props, double duration = 0);
  void sendStoredEvents(int64_t maxCount);
  // Waits until the work queued so far is done (tools and tests).
  void drain();

  std::shared_ptr<MTA4QCStore> store() const { return store_; }
  std::shared_ptr<MTA4QCDataConfigHolder> configHolder() const { return holder_; }
  const MTA4QCDeviceInfo& deviceInfo() const { return device_; }
  Counters counters() const;
  const std::string& appkey() const { return appkey_; }

 private:
  MTA4QC(std::shared_ptr<platform::Application> app, std::shared_ptr<MTA4QCConfig> config, std::string appkey);
  void start();
  void observeLifeCycle(const platform::Application& app);
  // On the queue.
  uint32_t sessionIdOnQueue(bool activityTimesOut);
  void reportOnQueue(const MTA4QCEvent& event);
  void storeOnQueue(const std::string& text, int64_t ts, const MTA4QCSettings& settings);
  bool sendBatchOnQueue(const std::vector<std::string>& texts);
  void sendStoredOnQueue(int64_t maxCount, const MTA4QCSettings& settings);
  void periodicOnQueue(const MTA4QCSettings& settings, int64_t now);
  void async(std::function<void(MTA4QC&)> work);

  // Constant after construction.
  const std::weak_ptr<platform::Application> app_;
  const std::shared_ptr<MTA4QCConfig> config_;
  const std::string appkey_;
  std::shared_ptr<platform::UserDefaults> defaults_;
  std::shared_ptr<MTA4QCStore> store_;
  std::shared_ptr<MTA4QCDispatcher> dispatcher_;
  std::shared_ptr<MTA4QCDataConfigHolder> holder_;
  MTA4QCDeviceInfo device_;
  std::shared_ptr<platform::DispatchQueue> queue_;
  std::vector<platform::ScopedObserver> observers_;

  // The session, touched on queue_ only.
  std::optional<uint32_t> sessionId_;
  double lastCall_ = 0;
  double nextMidnight_ = 0;
  std::optional<int64_t> userType_;

  mutable std::mutex countersMu_;
  Counters counters_;  // guarded by countersMu_
};

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_REPORTING_MTA4QC_H_
