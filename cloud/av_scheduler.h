// Background housekeeping of the cloud client: a 15-second timer on the main
// run loop, cache trimming when the app goes to the background, and a retry
// of the offline request store at launch and on return to the foreground
// when the network is Wi-Fi.
#ifndef ORVIK_CLOUD_AV_SCHEDULER_H_
#define ORVIK_CLOUD_AV_SCHEDULER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/runtime/notification_center.h"
#include "platform/runtime/run_loop.h"

namespace platform {
class AppContext;
}

namespace orvik {

class AVScheduler {
 public:
  // The application's life-cycle notifications, by the platform's names.
  static constexpr const char* kDidEnterBackgroundNotification =
      "UIApplicationDidEnterBackgroundNotification";
  static constexpr const char* kWillEnterForegroundNotification =
      "UIApplicationWillEnterForegroundNotification";
  static constexpr const char* kDidFinishLaunchingNotification =
      "UIApplicationDidFinishLaunchingNotification";
  static constexpr const char* kDidReceiveMemoryWarningNotification =
      "UIApplicationDidReceiveMemoryWarningNotification";
  static constexpr const char* kWillTerminateNotification = "UIApplicationWillTerminateNotification";

  static constexpr double kInterval = 15.0;
  static constexpr int64_t kFiresPerHour = 240;

  // The running app's scheduler, started when first asked for; the timer
  // runs on the main run loop current at that time. It stops when the app's
  // process ends (see platform::AppContext).
  static std::shared_ptr<AVScheduler> sharedInstance();
  static std::shared_ptr<AVScheduler> CreateInContext(platform::AppContext& context);

  AVScheduler();
  ~AVScheduler();

  int queryCacheExpiredDays() const;
  void setQueryCacheExpiredDays(int days);
  int fileCacheExpiredDays() const;
  void setFileCacheExpiredDays(int days);
  int64_t firedCount() const;
  // Trims the file cache (installed by the file service).
  void setFileCacheTrimmer(std::function<void(int)> trimmer);

  void start();
  // Stops the timer, resets the count and stops observing.
  void clean();

 private:
  void fire();
  void hourly() {}
  void didEnterBackground();
  void retryOfflineRequestsOnWiFi();

  mutable std::mutex mu_;
  // Guarded by mu_.
  int queryCacheExpiredDays_ = 30;
  int fileCacheExpiredDays_ = 30;
  int64_t firedCount_ = 0;
  std::function<void(int)> fileCacheTrimmer_;
  platform::RunLoop* loop_ = nullptr;
  platform::TimerId timer_ = 0;
  std::vector<platform::ScopedObserver> observers_;
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_AV_SCHEDULER_H_
