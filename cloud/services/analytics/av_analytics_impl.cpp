/*
 * Runs the analytics engine. Page and event recordings go into sessions, and each recording bumps
 * a message counter and hands control to postRecording, which picks an upload path from the report
 * policy: once 30 messages have built up, or on a timer that each recording restarts. Uploads go
 * through the shared PaaS client, one request per session; a successful reply clears that
 * session's events, while stopped sessions are dropped right after posting. App notifications
 * pause and resume the current session, and an absence longer than threshold replaces it with a
 * new one. Online configuration is fetched from the module server, applied to the policy and
 * report switch, and stored in user defaults for the next launch. Crash records go to their own
 * endpoint, and because timers, observers and replies hold weak pointers, the engine must be built
 * through CreateInContext.
 */
#include "cloud/services/analytics/av_analytics_impl.h"

#include <cmath>
#include <cstdlib>

#include "cloud/av_error_utils.h"
#include "cloud/av_logger.h"
#include "cloud/av_os_cloud.h"
#include "cloud/av_paas_client.h"
#include "cloud/services/analytics/av_analytics_utils.h"
#include "platform/device/app_context.h"
#include "platform/device/user_defaults.h"
#include "platform/foundation/json.h"
#include "platform/ui/application_main.h"

namespace orvik {

namespace {

// The online configuration arrives from a server: a number may come as a
// number, a boolean or a numeric text; anything else counts as absent.
std::optional<int64_t> LenientInteger(const platform::Value& v) {
  // A number comes back as is. The text "12abc" falls through and parses as 12, while "abc" parses
  // no digit, leaves end at the start and gives nullopt.
  if (auto i = v.toInteger()) return i;
  if (const auto* s = v.stringIf()) {
    char* end = nullptr;
    long long n = std::strtoll(s->c_str(), &end, 10);
    if (end != s->c_str()) return n;
  }
  return std::nullopt;
}

// A text is true only when its first character is t, T, y, Y or a digit 1 to 9, so "yes" and "2"
// give true and "0", "no" and "" give false. Any other kind of value gives nullopt, so each caller
// picks its own default.
std::optional<bool> LenientBool(const platform::Value& v) {
  if (v.isNumber()) return v.toBool();
  if (const auto* s = v.stringIf()) {
    if (s->empty()) return false;
    char c = (*s)[0];
    return c == 't' || c == 'T' || c == 'y' || c == 'Y' || (c >= '1' && c <= '9');
  }
  return std::nullopt;
}

// Falls back to the value's debug string whenever WriteJSON reports a failure.
std::string Describe(const platform::Value& v) {
  auto json = platform::WriteJSON(v, {.lenient = true});
  return json.ok() ? *json : v.debugString();
}

}  // namespace

std::shared_ptr<AVAnalyticsImpl> AVAnalyticsImpl::sharedInstance() {
  return platform::AppContext::Current()->get<AVAnalyticsImpl>();
}

// The constructor is private, so the object is built with new rather than make_shared. initialize
// runs only after the shared_ptr owns it, because it calls weak_from_this, which would be empty
// inside the constructor and leave every observer and callback unable to reach the engine.
std::shared_ptr<AVAnalyticsImpl> AVAnalyticsImpl::CreateInContext(platform::AppContext&) {
  std::shared_ptr<AVAnalyticsImpl> impl(new AVAnalyticsImpl());
  impl->initialize();
  return impl;
}

AVAnalyticsImpl::AVAnalyticsImpl() = default;

AVAnalyticsImpl::~AVAnalyticsImpl() {
  if (reportTimer_) platform::RunLoop::main().cancel(reportTimer_);
  // The app's process ends with its engine; so does what it installed.
  if (enableCrashReport_) AVExceptionHandler::uninstallAVOSUncaughtExceptionHandler();
}

void AVAnalyticsImpl::initialize() {
  std::weak_ptr<AVAnalyticsImpl> weak = weak_from_this();
  auto& center = platform::NotificationCenter::defaultCenter();
  // Each registration is kept as a ScopedObserver in observers_. The handler only locks a weak
  // pointer, so a notification arriving after the engine is gone calls nothing.
  auto observe = [&](const char* name, void (AVAnalyticsImpl::*method)()) {
    observers_.emplace_back(center, center.addObserver(name, [weak, method](const auto&) {
      if (auto self = weak.lock()) ((*self).*method)();
    }));
  };
  observe(platform::kApplicationWillTerminateNotification, &AVAnalyticsImpl::applicationWillTerminate);
  observe(platform::kApplicationDidEnterBackgroundNotification,
          &AVAnalyticsImpl::applicationDidEnterBackground);
  observe(platform::kApplicationWillEnterForegroundNotification,
          &AVAnalyticsImpl::applicationWillEnterForeground);
  // The order matters: setEnableCrashReport needs shared ownership, and setReportPolicy(6) goes
  // through postRecording, which under policy 6 already starts the interval timer here.
  sendInterval_ = 20.0;
  enableDebugLog_ = false;
  setEnableCrashReport(true);
  setReportPolicy(6);
  enableReport_ = true;
  enableAnalytics_ = true;
  pauseTimeStamp_ = 0.0;
  // A configuration stored by an earlier run is applied last, so its policy and enable flag
  // override the defaults above. A stored config without "enable" turns reporting off, since
  // loadOnlineConfig defaults that flag to false.
  if (auto defaults = platform::UserDefaults::standardUserDefaults()) {
    platform::Value stored = defaults->objectForKey(kOnlineConfigKey);
    if (!stored.isNull()) loadOnlineConfig(stored);
  }
}

// Records ------------------------------------------------------------------

std::shared_ptr<AVAnalyticsSession> AVAnalyticsImpl::currentSession() const {
  // Before any session exists the name is nullopt and nothing is searched. Otherwise the name is
  // matched against each session's id, giving nullptr when none matches.
  if (!currentSessionName_) return nullptr;
  for (const auto& s : sessions_) {
    if (s->sessionId() == *currentSessionName_) return s;
  }
  return nullptr;
}

// The new session becomes current at once and is appended, so sessions_ keeps older, possibly
// stopped, sessions until an upload cleans them out.
std::shared_ptr<AVAnalyticsSession> AVAnalyticsImpl::createSession() {
  auto session = std::make_shared<AVAnalyticsSession>();
  currentSessionName_ = session->sessionId();
  sessions_.push_back(session);
  return session;
}

void AVAnalyticsImpl::beginSession() {
  // An existing current session is reused rather than replaced, so a second beginSession begins
  // the same session again.
  auto session = currentSession();
  if (!session) session = createSession();
  session->beginSession();
  incMessageCount();
  postRecording();
}

void AVAnalyticsImpl::endSession() {
  if (auto session = currentSession()) session->endSession();
  // The ended session stays in sessions_ until saveSessionsToServer drops stopped ones.
  currentSessionName_ = "";
  incMessageCount();
  postRecording();
}

// The records of a page or an event need a session; one recorded while none
// runs (after stop, before start) has nowhere to go and is only counted.
#define WITH_SESSION(call)                       \
  do {                                           \
    if (auto session = currentSession()) session->call; \
    incMessageCount();                           \
    postRecording();                             \
  } while (0)

void AVAnalyticsImpl::addActivity_seconds(const std::string& name, double seconds) {
  WITH_SESSION(addActivity_seconds(name, seconds));
}
void AVAnalyticsImpl::beginActivity(const std::string& name) { WITH_SESSION(beginActivity(name)); }
void AVAnalyticsImpl::endActivity(const std::string& name) { WITH_SESSION(endActivity(name)); }
void AVAnalyticsImpl::addEvent_label_key_acc_du_attributes(
    const std::string& name, const std::optional<std::string>& label,
    const std::optional<std::string>& key, int32_t acc, double du,
    const platform::Dictionary* attributes) {
  WITH_SESSION(addEvent_label_key_acc_du_attributes(name, label, key, acc, du, attributes));
}
void AVAnalyticsImpl::endEvent_label_key_attributes(const std::string& name,
                                                    const std::optional<std::string>& label,
                                                    const std::optional<std::string>& key,
                                                    const platform::Dictionary* attributes) {
  WITH_SESSION(endEvent_label_primaryKey_attributes(name, label, key, attributes));
}
#undef WITH_SESSION

void AVAnalyticsImpl::beginEvent_label_key_attributes(const std::string& name,
                                                      const std::optional<std::string>& label,
                                                      const std::optional<std::string>& key,
                                                      const platform::Dictionary* attributes) {
  // Unlike the other recorders, beginning an event neither counts a message nor calls
  // postRecording, so it never triggers a batch or restarts the interval timer.
  if (auto session = currentSession()) {
    session->beginEvent_label_key_attributes(name, label, key, attributes);
  }
}

// Uploads ------------------------------------------------------------------

int32_t AVAnalyticsImpl::reportPolicy() const {
  // The simulated phone is a device, not the platform's simulator.
  if (reportPolicy_ == 0 || reportPolicy_ == 5) return 1;
  return reportPolicy_;
}

void AVAnalyticsImpl::setReportPolicy(int32_t policy) {
  reportPolicy_ = policy;
  postRecording();
}

void AVAnalyticsImpl::postRecording() {
  // Example: a stored 5 reads 1 here and takes the batch path, and policy 6 restarts the timer.
  // Policies 2, 3, 4 and 7 match no case, so recordings under them trigger no upload.
  switch (reportPolicy()) {
    case 0: saveSessionsToServer(false); break;
    case 1: sendWithBatch(); break;
    case 5:
      if (AVAnalyticsUtils::access() == "WiFi") sendWithBatch();
      break;
    case 6: sendWithInterval(); break;
    default: break;
  }
}

void AVAnalyticsImpl::sendWithBatch() {
  // The caller has already incremented the counter, so the 30th recording (30 > 29) uploads and
  // resets it to 0; the first 29 only accumulate.
  if (!exceedMessageCountThreshold()) return;
  saveSessionsToServer(false);
  resetMessageCount();
}

void AVAnalyticsImpl::invalidateReportTimer() {
  // The id is zeroed after cancelling, so hasReportTimer and the destructor then see no timer.
  if (reportTimer_) platform::RunLoop::main().cancel(reportTimer_);
  reportTimer_ = 0;
}

void AVAnalyticsImpl::scheduleReportTimer() {
  std::weak_ptr<AVAnalyticsImpl> weak = weak_from_this();
  // The closure holds only a weak pointer, so a timer that fires after the engine is gone does
  // nothing.
  reportTimer_ = platform::RunLoop::main().postDelayed(sendInterval_, [weak] {
    if (auto self = weak.lock()) self->timerFired();
  });
}

void AVAnalyticsImpl::sendWithInterval() {
  // Each call cancels and reschedules, so under policy 6 every recording pushes the upload back by
  // sendInterval_. timerFired uploads only once a full interval passes with no recording.
  invalidateReportTimer();
  scheduleReportTimer();
}

void AVAnalyticsImpl::timerFired() {
  // The id is cleared first because this timer has already fired. If the policy has moved off 6
  // meanwhile, the chain stops here; otherwise it uploads and schedules the next round.
  reportTimer_ = 0;
  if (reportPolicy() != 6) return;
  saveSessionsToServer(false);
  scheduleReportTimer();
}

std::string AVAnalyticsImpl::myObjectPath() const {
  return AVOSCloud::getModuleServer(module) + "/stats";
}

platform::Dictionary AVAnalyticsImpl::baseInfo() const {
  platform::Dictionary base{{"channel", appChannel_}};
  // Example: (0, 10) or (10, 0) leaves the location out, as does the (0, 0) that clearLocation
  // sets.
  if (longitude_ != 0 && latitude_ != 0) {
    base.set("longitude", longitude_);
    base.set("latitude", latitude_);
  }
  return base;
}

void AVAnalyticsImpl::saveSessionsToServer(bool clear) {
  // With analytics off nothing happens at all, not even sync or the stopped-session cleanup.
  if (!enableAnalytics_) return;
  sync();
  if (enableDebugLog_) {
    for (auto& s : sessions_) {
      AVLogInfo("session data " + Describe(s->jsonDictionary(baseInfo(), {}, customInfo_)));
    }
  }
  // With reporting off the method returns before cleanSessionFinished and the clear, so every
  // session stays in sessions_.
  if (!enableReport_) {
    AVLogInfo("Report is disabled by caller");
    return;
  }
  platform::Dictionary base = baseInfo();
  platform::Dictionary device = AVAnalyticsUtils::deviceInfo();
  std::weak_ptr<AVAnalyticsImpl> weak = weak_from_this();
  // Each session goes up as its own request with eventually set, and the record is captured for
  // the failure log. The reply finds the session again by id, so events are cleared only if that
  // session is still in sessions_ when the reply arrives.
  for (auto& s : sessions_) {
    platform::Dictionary record = s->jsonDictionary(base, device, customInfo_);
    std::string sessionId = s->sessionId();
    AVPaasClient::sharedInstance()->postObject_withParameters_eventually_block(
        myObjectPath() + "/collect", record, true,
        [weak, sessionId, record](const platform::Value&, const std::optional<platform::Error>& error) {
          if (error) {
            AVLogError("Save failed " + Describe(record) + " error " + error->localizedDescription());
            return;
          }
          if (auto self = weak.lock()) self->clearSessionEvents(sessionId);
        });
  }
  // Stopped sessions are dropped right after their requests are posted, before any reply comes
  // back; clear drops the rest too.
  cleanSessionFinished();
  if (clear) sessions_.clear();
}

void AVAnalyticsImpl::clearSessionEvents(const std::string& sessionId) {
  for (auto& s : sessions_) {
    if (s->sessionId() == sessionId) s->clearEvents();
  }
}

void AVAnalyticsImpl::cleanSessionFinished() {
  std::erase_if(sessions_, [](const auto& s) { return s->isStoppped(); });
}

void AVAnalyticsImpl::sync() {
  for (auto& s : sessions_) s->sync();
}

std::string AVAnalyticsImpl::debugDump() {
  platform::Array all;
  for (auto& s : sessions_) all.push_back(s->jsonDictionary(baseInfo(), {}, customInfo_));
  return Describe(all);
}

void AVAnalyticsImpl::setLatitude_longitude(double latitude, double longitude) {
  latitude_ = latitude;
  longitude_ = longitude;
}

// Life cycle ---------------------------------------------------------------

void AVAnalyticsImpl::applicationDidEnterBackground() {
  // A timestamp above zero means a pause is already recorded, so a repeated background notice does
  // nothing.
  if (pauseTimeStamp_ > 0) return;
  if (reportPolicy() == 6) invalidateReportTimer();
  pauseTimeStamp_ = AVAnalyticsUtils::currentTimeMillis();
  if (auto session = currentSession()) session->pauseSession();
  incMessageCount();
  saveSessionsToServer(false);
}

void AVAnalyticsImpl::applicationWillEnterForeground() {
  if (auto session = currentSession()) session->resumeSession();
  double now = AVAnalyticsUtils::currentTimeMillis();
  // Example: paused at 1,000,000 ms and back at 1,025,000 gives 25,000 > 20,000. The session is
  // then ended, uploaded and dropped, a new one begins, and the page that was open is begun again
  // in it. Back at 1,015,000, the resumed session simply continues.
  if (pauseTimeStamp_ > 0 && now - pauseTimeStamp_ > threshold) {
    auto session = currentSession();
    std::string activity = session ? session->currentActivityName() : "";
    endSession();
    saveSessionsToServer(true);
    beginSession();
    if (!activity.empty()) beginActivity(activity);
  }
  // The pause mark is reset, and under policy 6 the timer cancelled on entering the background
  // starts again.
  pauseTimeStamp_ = 0;
  if (reportPolicy() == 6) sendWithInterval();
}

void AVAnalyticsImpl::applicationWillTerminate() {
  // With reporting off the session is left open and nothing is uploaded.
  if (!enableReport_) return;
  endSession();
  saveSessionsToServer(true);
}

// Start and online configuration ------------------------------------------

void AVAnalyticsImpl::startInternally() {
  // Requests queued and crashes recorded by earlier runs go out before any session begins.
  AVPaasClient::sharedInstance()->handleAllArchivedRequest();
  deliverRecordedCrashes();
  // When the stored configuration allows it, a session starts now without waiting for the network.
  // The config reply calls startInternallyWithChannel again whether it succeeded or failed; that
  // call begins a session only if none is current.
  if (isLocalEnabled()) startInternallyWithChannel("");
  std::weak_ptr<AVAnalyticsImpl> weak = weak_from_this();
  updateOnlineConfigWithBlock([weak](const platform::Value&, const std::optional<platform::Error>&) {
    if (auto self = weak.lock()) self->startInternallyWithChannel("");
  });
}

void AVAnalyticsImpl::startInternallyWithChannel(const std::string& channel) {
  // An empty channel keeps the current one, so the calls from startInternally leave a channel set
  // earlier in place.
  if (!channel.empty()) appChannel_ = channel;
  if (enableReport_ && !currentSession()) beginSession();
  // When a config reply has turned reporting off, this ends the session the early start opened,
  // and saveSessionsToServer then skips the upload because reporting is off.
  if (!enableReport_) stop();
}

void AVAnalyticsImpl::stop() {
  endSession();
  saveSessionsToServer(true);
}

bool AVAnalyticsImpl::isLocalEnabled() const {
  auto defaults = platform::UserDefaults::standardUserDefaults();
  if (!defaults) return true;
  const platform::Value stored = defaults->objectForKey(kOnlineConfigKey);
  // No user defaults, no stored dictionary or no "enable" key all count as enabled. A stored
  // "enable" that is neither number nor text also counts as enabled, through value_or(true).
  if (!stored.isDictionary() || !stored.asDictionary().contains("enable")) return true;
  return LenientBool(stored["enable"]).value_or(true);
}

void AVAnalyticsImpl::updateOnlineConfigWithBlock(ConfigBlock block) {
  std::string url = AVOSCloud::getModuleServer(module) + "/statistics/apps/" +
                    AVOSCloud::getApplicationId() + "/sendPolicy";
  std::weak_ptr<AVAnalyticsImpl> weak = weak_from_this();
  AVPaasClient::sharedInstance()->getObject_withParameters_block(
      url, platform::Value(),
      [weak, block](const platform::Value& json, const std::optional<platform::Error>& error) {
        auto self = weak.lock();
        if (!self) return;
        std::optional<platform::Error> failure = error;
        if (!failure && !json.isDictionary()) {
          // A policy must be a JSON object; anything else is not taken (nor
          // stored) and the configuration in force stays.
          failure = AVErrorUtils::errorWithCode_errorText(1, "the send policy is not a JSON object");
        }
        if (failure) {
          AVLogError("Update online config failed " + failure->localizedDescription());
          if (block) block(platform::Value(), failure);
          return;
        }
        self->onlineConfigChanged(json);
        // The block gets onlineConfig_, which holds only the reply's "parameters" dictionary, not
        // the whole reply.
        if (block) block(self->onlineConfig_, std::nullopt);
      });
}

void AVAnalyticsImpl::onlineConfigChanged(const platform::Value& config) {
  loadOnlineConfig(config);
  if (auto defaults = platform::UserDefaults::standardUserDefaults()) {
    // The config is loaded even when it cannot be stored, so it applies to this run only and the
    // next launch starts from the older stored one.
    if (platform::IsPropertyListValue(config)) {
      defaults->setObject_forKey(config, kOnlineConfigKey);
      defaults->synchronize();
    } else {
      AVLogError("online config not stored: it holds values user defaults cannot keep");
    }
  }
  // loadOnlineConfig may have just scheduled a timer through setReportPolicy; with reporting off,
  // that timer is cancelled here.
  if (!enableReport_) invalidateReportTimer();
}

void AVAnalyticsImpl::loadOnlineConfig(const platform::Value& config) {
  auto policy = LenientInteger(config["policy"]);
  // Example: "3" gives 3, while 9, -1, "abc" or an absent policy give 6.
  int32_t p = !policy || *policy >= 8 || *policy < 0 ? 6 : static_cast<int32_t>(*policy);
  setReportPolicy(p);
  // A missing or unreadable "enable" turns reporting off here, unlike isLocalEnabled, which treats
  // a missing key as enabled.
  enableReport_ = LenientBool(config["enable"]).value_or(false);
  const platform::Value& parameters = config["parameters"];
  // Anything but a dictionary under "parameters" leaves onlineConfig_ null.
  onlineConfig_ = parameters.isDictionary() ? parameters : platform::Value();
}

// Crashes ------------------------------------------------------------------

void AVAnalyticsImpl::setEnableCrashReport(bool on) {
  enableCrashReport_ = on;
  if (on) {
    std::weak_ptr<AVAnalyticsImpl> weak = weak_from_this();
    AVExceptionHandler::setCrashReceiver(weak);
    // Installation waits for the next turn of the main run loop and checks the flag then. Turning
    // crash reports on and off in one turn therefore posts an install that skips itself, followed
    // by an uninstall.
    platform::RunLoop::main().post([weak] {
      auto self = weak.lock();
      if (self && self->enableCrashReport_) AVExceptionHandler::installAVOSUncaughtExceptionHandler();
    });
  } else {
    platform::RunLoop::main().post([] { AVExceptionHandler::uninstallAVOSUncaughtExceptionHandler(); });
  }
}

void AVAnalyticsImpl::addException(const AVCrashException& exception) {
  // With analytics off, a crash record is dropped, not kept for later.
  if (!enableAnalytics_) return;
  platform::Dictionary record = AVAnalyticsUtils::deviceInfo();
  record.set("type", exception.name);
  record.set("reason", exception.reason);
  std::string stack;
  if (const auto* frames = exception.userInfo.get(AVExceptionHandler::kAddressesKey).arrayIf()) {
    // Frames are joined by newlines; an entry with no string form adds an empty line.
    for (size_t i = 0; i < frames->size(); ++i) {
      if (i) stack += "\n";
      stack += (*frames)[i].toString().value_or("");
    }
  }
  record.set("stack_trace", stack);
  record.set("time", AVAnalyticsUtils::currentTimeMillis());
  if (customInfo_) record.set("customInfo", *customInfo_);
  // A record from an earlier process names the build that crashed.
  auto build = exception.userInfo.get("build_uuid").toString();
  record.set("build_uuid", build ? *build : AVExceptionHandler::appBuildUUID());
  // Every upload names the channel, crash records too.
  record.set("channel", appChannel_);
  // Crash records go to "/crash" one at a time with eventually set, regardless of the report
  // policy and enableReport_.
  AVPaasClient::sharedInstance()->postObject_withParameters_eventually_block(
      myObjectPath() + "/crash", record, true,
      [record](const platform::Value& json, const std::optional<platform::Error>& error) {
        if (error) {
          AVLogInfo("Save failed " + Describe(record) + " error " + error->localizedDescription());
        } else {
          AVLogInfo("Save success " + Describe(json));
        }
      });
}

void AVAnalyticsImpl::deliverRecordedCrashes() {
  // The flag limits delivery to once per engine, however often startInternally runs.
  if (crashesDelivered_) return;
  crashesDelivered_ = true;
  for (const auto& crash : AVExceptionHandler::takeRecordedCrashes()) addException(crash);
}

}  // namespace orvik
