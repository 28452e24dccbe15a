/*
 * Runs the client's periodic and app life-cycle housekeeping on the main run loop. start()
 * registers a repeating timer that calls fire() every kInterval seconds, plus observers that turn
 * app notifications into cache trimming, offline-request retries or log lines. clean() undoes both
 * and resets the fire count. The expiry days and the file trimmer may be set from other threads
 * under mu_, and are copied out when the app goes to the background.
 */
#include "cloud/av_scheduler.h"

#include "cloud/av_cache_manager.h"
#include "cloud/av_logger.h"
#include "cloud/av_paas_client.h"
#include "platform/device/app_context.h"

namespace orvik {

namespace {
// Reports Unknown while the shared REST client has no implementation.
AVNetworkReachabilityStatus Reachability() {
  auto client = AVPaasClient::sharedInstance()->clientImpl();
  return client ? client->networkReachabilityStatus() : AVNetworkReachabilityStatusUnknown;
}
}  // namespace

std::shared_ptr<AVScheduler> AVScheduler::sharedInstance() {
  return platform::AppContext::Current()->get<AVScheduler>();
}

std::shared_ptr<AVScheduler> AVScheduler::CreateInContext(platform::AppContext&) {
  auto scheduler = std::make_shared<AVScheduler>();
  scheduler->start();
  return scheduler;
}

AVScheduler::AVScheduler() = default;
AVScheduler::~AVScheduler() { clean(); }

int AVScheduler::queryCacheExpiredDays() const {
  std::lock_guard lock(mu_);
  return queryCacheExpiredDays_;
}
void AVScheduler::setQueryCacheExpiredDays(int days) {
  std::lock_guard lock(mu_);
  queryCacheExpiredDays_ = days;
}
int AVScheduler::fileCacheExpiredDays() const {
  std::lock_guard lock(mu_);
  return fileCacheExpiredDays_;
}
void AVScheduler::setFileCacheExpiredDays(int days) {
  std::lock_guard lock(mu_);
  fileCacheExpiredDays_ = days;
}
int64_t AVScheduler::firedCount() const {
  std::lock_guard lock(mu_);
  return firedCount_;
}
void AVScheduler::setFileCacheTrimmer(std::function<void(int)> trimmer) {
  std::lock_guard lock(mu_);
  fileCacheTrimmer_ = std::move(trimmer);
}

// While loop_ is set a second call does nothing, so the timer and observers are registered once;
// after clean() they can be registered again.
void AVScheduler::start() {
  std::lock_guard lock(mu_);
  if (loop_) return;
  loop_ = &platform::RunLoop::main();
  // clean() (run by the destructor) cancels the timer and removes the
  // observers, so neither outlives the scheduler.
  timer_ = loop_->addRepeatingTimer(kInterval, [this] { fire(); });
  auto& center = platform::NotificationCenter::defaultCenter();
  auto observe = [&](const char* name, std::function<void()> reaction) {
    observers_.emplace_back(center, center.addObserver(name, [reaction](const platform::Notification&) {
      reaction();
    }));
  };
  observe(kDidEnterBackgroundNotification, [this] { didEnterBackground(); });
  observe(kWillEnterForegroundNotification, [this] { retryOfflineRequestsOnWiFi(); });
  observe(kDidFinishLaunchingNotification, [this] { retryOfflineRequestsOnWiFi(); });
  observe(kDidReceiveMemoryWarningNotification,
          [] { AVLogVerbose("Received memory warning."); });
  observe(kWillTerminateNotification, [] { AVLogVerbose("Application will terminate."); });
}

void AVScheduler::clean() {
  // Declared before the lock, so the swapped-out observers are destroyed only after mu_ has been
  // released.
  std::vector<platform::ScopedObserver> observers;
  std::lock_guard lock(mu_);
  if (loop_ && loop_ == &platform::RunLoop::main()) loop_->cancel(timer_);
  loop_ = nullptr;
  timer_ = 0;
  firedCount_ = 0;
  observers.swap(observers_);
}

void AVScheduler::fire() {
  bool hourly;
  {
    std::lock_guard lock(mu_);
    ++firedCount_;
    // Firing every 15 seconds, 240 fires make an hour, so the 240th, 480th and later fires call
    // hourly(). Both hourly() and logging run after the lock is released.
    hourly = firedCount_ % kFiresPerHour == 0;
  }
  if (hourly) this->hourly();
  if (AVLogger::isEnabled(kAVLogLevelVerbose)) {
    AVLogVerbose("network reachability status: " + std::to_string(Reachability()));
  }
}

void AVScheduler::didEnterBackground() {
  std::function<void(int)> trimmer;
  int queryDays, fileDays;
  {
    std::lock_guard lock(mu_);
    trimmer = fileCacheTrimmer_;
    queryDays = queryCacheExpiredDays_;
    fileDays = fileCacheExpiredDays_;
  }
  AVCacheManager::clearCacheMoreThanDays(queryDays);
  if (trimmer) trimmer(fileDays);
}

void AVScheduler::retryOfflineRequestsOnWiFi() {
  // Relies on the order of the status values: only statuses at or above ReachableViaWiFi resend
  // the archived requests.
  if (Reachability() >= AVNetworkReachabilityStatusReachableViaWiFi) {
    AVPaasClient::sharedInstance()->handleAllArchivedRequest();
  }
}

}  // namespace orvik
