/*
 * Runs the per-app usage reporting: a facade kept in the app context's slot, one serial queue
 * doing all session and event work, a store keeping event texts and a dispatcher uploading
 * batches. Static entry points find the facade through sharedInstance and do nothing before
 * startWithAppkey has built it; instance methods only enqueue through async, which holds the
 * facade weakly. Each event first passes sessionIdOnQueue, which may emit a session event, then
 * reportOnQueue, whose strategy stores, sends or drops it. Counters are kept under their own
 * mutex, so they can be read off the queue.
 */
#include "bridges/qq/reporting/mta4qc.h"

#include <ctime>
#include <limits>
#include <random>

#include "bridges/qq/reporting/mta4qc_build_settings.h"
#include "bridges/qq/reporting/mta4qc_data_config_holder.h"
#include "bridges/qq/reporting/mta4qc_dispatcher.h"
#include "bridges/qq/reporting/mta4qc_store.h"
#include "platform/device/app_context.h"
#include "platform/device/application.h"
#include "platform/device/device.h"
#include "platform/device/user_defaults.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/dispatch_queue.h"
#include "platform/runtime/trace.h"
#include "platform/ui/application_main.h"

namespace orvik::qq {

namespace {

// What one app process keeps of the reporting: the facade once started, and
// the process-wide statement lock "__MTA4QC_LOCK__".
struct ReportingSlot {
  std::mutex mu;
  std::shared_ptr<MTA4QC> facade;  // guarded by mu
  // Created with the slot and handed to the store that startWithAppkey opens.
  const std::shared_ptr<std::mutex> statementLock = std::make_shared<std::mutex>();
};

std::shared_ptr<ReportingSlot> Slot() {
  auto context = platform::AppContext::Current();
  // No slot without an application; startWithAppkey then returns false.
  if (!context->application()) return nullptr;
  return context->get<ReportingSlot>();
}

// The first local midnight after `seconds` (the device clock read in the
// host's time zone, as the phone's calendar would).
double NextLocalMidnight(double seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  // If the time cannot be broken down, or mktime fails below, the result is simply 24 hours later.
  if (!localtime_r(&t, &local)) return seconds + 86400;
  local.tm_hour = 0;
  local.tm_min = 0;
  local.tm_sec = 0;
  // Going past the month's end is allowed because mktime normalizes it: 23:30 on 31 January
  // becomes 00:00 on 1 February; tm_isdst -1 lets mktime settle daylight saving for that midnight.
  local.tm_mday += 1;
  local.tm_isdst = -1;
  const std::time_t midnight = std::mktime(&local);
  return midnight == static_cast<std::time_t>(-1) ? seconds + 86400 : static_cast<double>(midnight);
}

}  // namespace

void MTA4QC::start4QQConnect(const std::string& appId) {
  MTA4QCConfig::getInstance()->update([](MTA4QCSettings& s) {
    s.sendPeriodMinutes = 1440;
    s.reportStrategy = MTA4QC_STRATEGY_PERIOD;
    s.channel = kQQConnectChannel;
  });
  // The result is discarded, so a disabled config or an already running facade goes unnoticed
  // here.
  startWithAppkey("Iqc" + appId);
}

bool MTA4QC::startWithAppkey(const std::string& appkey) {
  auto config = MTA4QCConfig::getInstance();
  if (!config->statEnable() || appkey.empty()) return false;
  auto slot = Slot();
  if (!slot) return false;
  auto app = platform::AppContext::Current()->application();
  if (!app) return false;
  std::lock_guard lock(slot->mu);
  // Checked under the slot lock, so two concurrent starts build one facade and the second simply
  // returns true.
  if (slot->facade) return true;
  // Set before any event exists, since reportOnQueue takes the appkey from the settings, not from
  // appkey_.
  config->update([&appkey](MTA4QCSettings& s) { s.appkey = appkey; });
  // The constructor is private, hence new; the facade must be owned by a shared_ptr before
  // observeLifeCycle and start, because both use weak_from_this, which is empty for an object no
  // shared_ptr owns.
  std::shared_ptr<MTA4QC> facade(new MTA4QC(app, config, appkey));
  facade->defaults_ = app->standardUserDefaults();
  facade->store_ = MTA4QCStore::Open(app->directories().documents() / MTA4QCStore::kFileName,
                                     slot->statementLock, facade->defaults_);
  facade->dispatcher_ = std::make_shared<MTA4QCDispatcher>(MTA4QCBuildSettings::uploadURL(),
                                                           MTA4QCBuildSettings::reportingKey());
  facade->holder_ = std::make_shared<MTA4QCDataConfigHolder>(facade->store_);
  facade->device_ = MTA4QCDeviceInfo::ForApplication(*app);
  facade->observeLifeCycle(*app);
  // The first session is queued before slot->facade is assigned; the queued work needs only the
  // weak pointer.
  facade->start();
  slot->facade = std::move(facade);
  return true;
}

std::shared_ptr<MTA4QC> MTA4QC::sharedInstance() {
  auto context = platform::AppContext::Current();
  if (!context->application()) return nullptr;
  auto slot = context->find<ReportingSlot>();
  if (!slot) return nullptr;
  std::lock_guard lock(slot->mu);
  return slot->facade;
}

void MTA4QC::setReportingEnabled(bool enabled, const std::string& appId) {
  MTA4QCConfig::getInstance()->setStatEnable(enabled);
  // Disabling only clears the flag: a running facade stays, and reportOnQueue counts its events as
  // dropped.
  if (enabled && !appId.empty() && !sharedInstance()) start4QQConnect(appId);
}

void MTA4QC::reportQQ(const std::string& qq) {
  // Stored first, so every later new session reports the account after its session event, even
  // without a facade now.
  MTA4QCConfig::getInstance()->setQQ(qq);
  auto facade = sharedInstance();
  if (!facade) return;
  facade->async([qq](MTA4QC& self) {
    // If this call opens a new session, the account is reported twice: by the session start and by
    // the event below.
    const uint32_t session = self.sessionIdOnQueue(false);
    self.reportOnQueue(MTA4QCAdditionEvent(static_cast<int64_t>(platform::DeviceClock().now()), session, qq));
  });
}

void MTA4QC::trackCustomKeyValueEvent_props(const std::string& eventId, const platform::Dictionary& props) {
  if (auto facade = sharedInstance()) facade->trackCustomEvent(eventId, std::nullopt, props);
}

void MTA4QC::trackCustomEvent_args(const std::string& eventId, const platform::Array& args) {
  if (auto facade = sharedInstance()) facade->trackCustomEvent(eventId, args, std::nullopt);
}

void MTA4QC::commitCachedStats(int64_t maxCount) {
  if (auto facade = sharedInstance()) facade->sendStoredEvents(maxCount);
}

MTA4QC::MTA4QC(std::shared_ptr<platform::Application> app, std::shared_ptr<MTA4QCConfig> config,
               std::string appkey)
    : app_(app), config_(std::move(config)), appkey_(std::move(appkey)),
      queue_(platform::DispatchQueue::CreateSerial(kQueueLabel)) {}

MTA4QC::~MTA4QC() {
  // No notification reaches a facade on its way out; the queue's tasks that
  // are left find it gone and do nothing.
  observers_.clear();
}

void MTA4QC::start() {
  async([](MTA4QC& self) {
    if (auto app = self.app_.lock()) {
      // Recorded before the first session starts so that session's event carries the user type;
      // with no live application it stays unset.
      self.userType_ = self.store_->recordUser(self.device_.deviceIdentifier, self.device_.appVersion,
                                               static_cast<int64_t>(platform::DeviceClock().now()));
    }
    self.sessionIdOnQueue(false);
  });
}

void MTA4QC::observeLifeCycle(const platform::Application& app) {
  auto& center = platform::NotificationCenter::defaultCenter();
  std::weak_ptr<MTA4QC> weak = weak_from_this();
  // Observers capture the facade weakly, so the notification center never keeps it alive, and each
  // notification is forwarded onto the queue rather than handled on the posting thread.
  auto on = [&](const char* name, bool activity) {
    const auto token = center.addObserver(
        name,
        [weak, activity](const platform::Notification&) {
          auto self = weak.lock();
          if (!self) return;
          // Coming back may time the session out; leaving only records the
          // time, from which the timeout counts.
          self->async([activity](MTA4QC& s) {
            if (activity) {
              s.sessionIdOnQueue(true);
            } else {
              s.lastCall_ = platform::DeviceClock().now();
            }
          });
        },
        &app);
    // The tokens live in observers_, which the destructor clears.
    observers_.emplace_back(center, token);
  };
  on(platform::kApplicationDidBecomeActiveNotification, true);
  on(platform::kApplicationWillEnterForegroundNotification, true);
  on(platform::kApplicationWillResignActiveNotification, false);
  on(platform::kApplicationDidEnterBackgroundNotification, false);
  on(platform::kApplicationWillTerminateNotification, false);
}

void MTA4QC::async(std::function<void(MTA4QC&)> work) {
  std::weak_ptr<MTA4QC> weak = weak_from_this();
  queue_->async([weak, work = std::move(work)] {
    // Work queued for a facade already destroyed is dropped silently.
    if (auto self = weak.lock()) work(*self);
  });
}

uint32_t MTA4QC::getSessionID(bool activityTimesOut) {
  uint32_t id = 0;
  // Blocks the caller until the queue has run everything queued before this lookup.
  queue_->sync([&] { id = sessionIdOnQueue(activityTimesOut); });
  return id;
}

void MTA4QC::reportEvent(std::shared_ptr<MTA4QCEvent> event) {
  if (!event) return;
  async([event](MTA4QC& self) { self.reportOnQueue(*event); });
}

void MTA4QC::trackCustomEvent(std::string eventId, std::optional<platform::Array> args,
                              std::optional<platform::Dictionary> props, double duration) {
  async([eventId = std::move(eventId), args = std::move(args), props = std::move(props),
         duration](MTA4QC& self) {
    const uint32_t session = self.sessionIdOnQueue(false);
    MTA4QCCustomEvent event(static_cast<int64_t>(platform::DeviceClock().now()), session, eventId);
    event.arguments = args;
    event.properties = props;
    event.duration = duration;
    self.reportOnQueue(event);
  });
}

void MTA4QC::sendStoredEvents(int64_t maxCount) {
  async([maxCount](MTA4QC& self) {
    const MTA4QCSettings settings = self.config_->settings();
    if (!settings.statEnable) return;
    self.sendStoredOnQueue(maxCount, settings);
  });
}

void MTA4QC::drain() { queue_->drain(); }

MTA4QC::Counters MTA4QC::counters() const {
  std::lock_guard lock(countersMu_);
  return counters_;
}

uint32_t MTA4QC::sessionIdOnQueue(bool activityTimesOut) {
  const double now = platform::DeviceClock().now();
  const int timeout = config_->settings().sessionTimeoutSecs;
  // Activity calls alone may time out: with timeout 30 and the previous call at 100, becoming
  // active at 140 gives 40 >= 30 and a new id, while a plain event at 140 keeps the old one.
  const bool fresh = !sessionId_ || now >= nextMidnight_ || (activityTimesOut && now - lastCall_ >= timeout);
  // Every call refreshes the time, so steady events keep a session alive.
  lastCall_ = now;
  if (!fresh) return *sessionId_;
  // A new random id, the generator seeded with the current second.
  std::mt19937 random(static_cast<uint32_t>(static_cast<int64_t>(now)));
  sessionId_ = static_cast<uint32_t>(random());
  // The day boundary is fixed when the session starts; one begun at 23:59 is replaced by the first
  // call after midnight.
  nextMidnight_ = NextLocalMidnight(now);
  const MTA4QCSettings settings = config_->settings();
  MTA4QCSessionEvent start(static_cast<int64_t>(now), *sessionId_);
  start.channel = settings.channel;
  if (auto app = app_.lock()) start.onWiFi = app->device().networkState() == platform::NetworkState::kWifi;
  start.userType = userType_;
  start.onlineConfiguration = holder_->valueForKey("cfg");
  reportOnQueue(start);
  // Then the additional information, when there is any to give.
  if (settings.qq) reportOnQueue(MTA4QCAdditionEvent(static_cast<int64_t>(now), *sessionId_, settings.qq));
  return *sessionId_;
}

void MTA4QC::reportOnQueue(const MTA4QCEvent& event) {
  const MTA4QCSettings settings = config_->settings();
  {
    std::lock_guard lock(countersMu_);
    // Counted before the enabled check, so dropped events are included in reported.
    ++counters_.reported;
  }
  if (!settings.statEnable) {
    std::lock_guard lock(countersMu_);
    ++counters_.dropped;
    return;
  }
  const std::string text = event.jsonText(device_, settings.appkey);
  const int64_t ts = event.timestamp();
  auto app = app_.lock();
  const platform::NetworkState network = app ? app->device().networkState() : platform::NetworkState::kOff;
  // With no network, or no live application, the event is stored whatever the strategy.
  if (network == platform::NetworkState::kOff) {
    storeOnQueue(text, ts, settings);
    return;
  }
  const bool wifi = network == platform::NetworkState::kWifi;
  int strategy = settings.reportStrategy;
  // Smart reporting on WiFi forces instant; only-WiFi becomes instant on WiFi and app-launch
  // otherwise, so on cellular the event waits in the store.
  if (settings.smartReporting && wifi) strategy = MTA4QC_STRATEGY_INSTANT;
  if (strategy == MTA4QC_STRATEGY_ONLY_WIFI) strategy = wifi ? MTA4QC_STRATEGY_INSTANT : MTA4QC_STRATEGY_APP_LAUNCH;
  switch (strategy) {
    case MTA4QC_STRATEGY_INSTANT:
      // Instant sends this event alone; if that works the whole backlog follows, otherwise the
      // event joins the store.
      if (sendBatchOnQueue({text})) {
        sendStoredOnQueue(-1, settings);
      } else {
        storeOnQueue(text, ts, settings);
      }
      return;
    case MTA4QC_STRATEGY_BATCH:
      storeOnQueue(text, ts, settings);
      // With a minimum of 30 and 29 stored, the 30th insert triggers a send of 30.
      if (store_->storedCount() >= settings.minBatchReportCount)
        sendStoredOnQueue(settings.minBatchReportCount, settings);
      return;
    case MTA4QC_STRATEGY_APP_LAUNCH:
    case MTA4QC_STRATEGY_DEVELOPER:
      // These only store; the events leave through commitCachedStats or a later send by another
      // path.
      storeOnQueue(text, ts, settings);
      return;
    case MTA4QC_STRATEGY_PERIOD:
      storeOnQueue(text, ts, settings);
      periodicOnQueue(settings, static_cast<int64_t>(platform::DeviceClock().now()));
      return;
    default: {
      std::lock_guard lock(countersMu_);
      ++counters_.dropped;
      if (settings.debugEnable) platform::Log("MTA4QC: report strategy " + std::to_string(strategy) + " drops events");
      return;
    }
  }
}

void MTA4QC::storeOnQueue(const std::string& text, int64_t ts, const MTA4QCSettings& settings) {
  // Only inserts the store reports as done are counted; the store is given the size limit to
  // apply.
  if (store_->storeEvent(text, ts, settings.maxStoreEventCount)) {
    std::lock_guard lock(countersMu_);
    ++counters_.stored;
  }
}

bool MTA4QC::sendBatchOnQueue(const std::vector<std::string>& texts) {
  const MTA4QCDispatcher::Outcome outcome = dispatcher_->send(texts);
  // A configuration answer is applied even when the upload failed.
  if (outcome.configuration) holder_->updateWithAnswer(*outcome.configuration);
  std::lock_guard lock(countersMu_);
  ++counters_.uploads;
  if (outcome.success) {
    counters_.eventsSent += static_cast<int64_t>(texts.size());
  } else {
    ++counters_.uploadFailures;
  }
  return outcome.success;
}

void MTA4QC::sendStoredOnQueue(int64_t maxCount, const MTA4QCSettings& settings) {
  // Negative means no limit; maxCount 250 with a load size of 100 loads 100, 100, then 50, and a
  // load size below 1 is raised to 1.
  int64_t remaining = maxCount < 0 ? std::numeric_limits<int64_t>::max() : maxCount;
  const int64_t batch = std::max(1, settings.maxLoadEventCount);
  while (remaining > 0) {
    auto rows = store_->loadEvents(static_cast<int>(std::min(remaining, batch)));
    // An empty load ends the loop, so asking for more than is stored is harmless.
    if (rows.empty()) return;
    std::vector<std::string> texts;
    texts.reserve(rows.size());
    for (const auto& row : rows) texts.push_back(row.content);
    if (!sendBatchOnQueue(texts)) {
      // The failed batch goes back to the store with the retry limit and sending stops; rows are
      // deleted only after their batch was accepted.
      store_->failEvents(rows, settings.maxSendRetryCount);
      return;
    }
    store_->deleteEvents(rows);
    remaining -= static_cast<int64_t>(rows.size());
  }
}

void MTA4QC::periodicOnQueue(const MTA4QCSettings& settings, int64_t now) {
  if (!defaults_) return;
  const platform::Value last = defaults_->objectForKey(kDataSentKey);
  // The first periodic call only records the time. With 1440 minutes (86400 s) and last send at
  // 1000, an event at 50000 returns early and one at 90000 sends everything stored.
  if (auto lastSent = last.toInteger()) {
    if (now - *lastSent < static_cast<int64_t>(settings.sendPeriodMinutes) * 60) return;
    sendStoredOnQueue(-1, settings);
  }
  (void)defaults_->setInteger_forKey(now, kDataSentKey);
}

}  // namespace orvik::qq
