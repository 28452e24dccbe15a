/*
 * Static analytics interface whose calls each forward to the shared AVAnalyticsImpl engine,
 * filling defaults for the arguments a variant leaves out. Plain events count once with no
 * duration; the label, accumulation, attribute and duration variants change only those fields.
 * Begin and end pairs pass the same event id with a label or a primary key. Loading this file also
 * registers startInternally with AVStatisticsStart, so the cloud client can start analytics.
 */
#include "cloud/services/analytics/av_analytics.h"

#include "cloud/av_logger.h"
#include "cloud/av_os_cloud.h"
#include "cloud/av_statistics_start.h"
#include "platform/device/application.h"

namespace orvik {

namespace {

// Looked up again on every call; no engine pointer is kept here.
std::shared_ptr<AVAnalyticsImpl> Engine() { return AVAnalyticsImpl::sharedInstance(); }

// The cloud client starts analytics when it is set up, but sits below it:
// linking analytics into a program plugs its start in there.
const bool kStartPlugged = (AVStatisticsStart::set(&AVAnalytics::startInternally), true);

}  // namespace

void AVAnalytics::setChannel(const std::string& channel) {
  (void)kStartPlugged;
  Engine()->setAppChannel(channel);
}

// Reads CFBundleVersion from the main bundle; no application, no bundle, or a value with no string
// form gives an empty string.
std::string AVAnalytics::appVersion() {
  auto app = platform::Application::shared();
  auto bundle = app ? app->bundle() : nullptr;
  if (!bundle) return "";
  return bundle->objectForInfoDictionaryKey("CFBundleVersion").toString().value_or("");
}

void AVAnalytics::setCustomInfo(const platform::Dictionary& info) { Engine()->setCustomInfo(info); }

// The launch options are ignored; an app open is recorded as a single event.
void AVAnalytics::trackAppOpenedWithLaunchOptions(const platform::Dictionary&) {
  event("!AV!AppOpen");
}

void AVAnalytics::trackAppOpenedWithRemoteNotificationPayload(const platform::Dictionary&) {
  event("!AV!PushOpen");
}

// Only logs a warning that points to the server's statistics page; the policy and channel
// arguments are ignored.
void AVAnalytics::start() { startWithReportPolicy_channelId(1, ""); }

void AVAnalytics::startWithReportPolicy_channelId(int32_t, const std::string&) {
  std::string address = AVOSCloud::getDefaultServer() + "/stat.html?appid=" +
                        AVOSCloud::getApplicationId() + "&os=ios#/statconfig/trans_strategoy";
  AVLogWarning("The method is not supported anymore, please visit " + address + " to config.");
}

void AVAnalytics::startInternally() { Engine()->startInternally(); }
void AVAnalytics::startInternallyWithChannel(const std::string& channel) {
  Engine()->startInternallyWithChannel(channel);
}
void AVAnalytics::stop() { Engine()->stop(); }
void AVAnalytics::setLogEnabled(bool enabled) { Engine()->setEnableDebugLog(enabled); }

// Values below 10 s, or of a day (86400 s) and more, fall back to 10 s: 5 gives 10, 3600 stays
// 3600, 90000 gives 10.
void AVAnalytics::setLogSendInterval(double seconds) {
  Engine()->setSendInterval(seconds < 10 || seconds >= 86400 ? 10.0 : seconds);
}

void AVAnalytics::setAnalyticsEnabled(bool enabled) { Engine()->setEnableAnalytics(enabled); }
void AVAnalytics::setCrashReportEnabled(bool enabled) { Engine()->setEnableCrashReport(enabled); }

// The ignore flag is set whatever the enabled flag is.
void AVAnalytics::setCrashReportEnabled_andIgnore(bool enabled, bool ignore) {
  setCrashReportEnabled(enabled);
  Engine()->setEnableIgnoreCrash(ignore);
}

void AVAnalytics::setCrashReportEnabled_withIgnoreAlertTitle_andMessage_andQuitTitle_andContinueTitle(
    bool enabled, const std::optional<std::string>& title, const std::optional<std::string>& message,
    const std::optional<std::string>& quitTitle, const std::optional<std::string>& continueTitle) {
  // Disabling leaves the ignore flag and alert strings as they were. When enabled, crash ignoring
  // is turned on and only the strings given go in, under title, msg, quit and continue; with none
  // given, the engine's strings are not touched.
  setCrashReportEnabled(enabled);
  if (!enabled) return;
  auto engine = Engine();
  engine->setEnableIgnoreCrash(true);
  platform::Dictionary strings;
  if (title) strings.set("title", *title);
  if (message) strings.set("msg", *message);
  if (quitTitle) strings.set("quit", *quitTitle);
  if (continueTitle) strings.set("continue", *continueTitle);
  if (!strings.empty()) engine->setIgnoreCrashAlertStrings(strings);
}

void AVAnalytics::logPageView_seconds(const std::string& pageName, int seconds) {
  Engine()->addActivity_seconds(pageName, seconds);
}
void AVAnalytics::beginLogPageView(const std::string& pageName) { Engine()->beginActivity(pageName); }
void AVAnalytics::endLogPageView(const std::string& pageName) { Engine()->endActivity(pageName); }

// Each event variant is one engine call, with accumulation 1, duration 0 ms and no label, key or
// attributes unless the variant supplies them.
void AVAnalytics::event(const std::string& eventId) {
  Engine()->addEvent_label_key_acc_du_attributes(eventId, std::nullopt, std::nullopt, 1, 0, nullptr);
}
void AVAnalytics::event_label(const std::string& eventId, const std::string& label) {
  Engine()->addEvent_label_key_acc_du_attributes(eventId, label, std::nullopt, 1, 0, nullptr);
}
void AVAnalytics::event_acc(const std::string& eventId, int32_t accumulation) {
  Engine()->addEvent_label_key_acc_du_attributes(eventId, std::nullopt, std::nullopt, accumulation,
                                                 0, nullptr);
}
void AVAnalytics::event_label_acc(const std::string& eventId, const std::string& label,
                                  int32_t accumulation) {
  Engine()->addEvent_label_key_acc_du_attributes(eventId, label, std::nullopt, accumulation, 0,
                                                 nullptr);
}
void AVAnalytics::event_attributes(const std::string& eventId,
                                   const platform::Dictionary& attributes) {
  Engine()->addEvent_label_key_acc_du_attributes(eventId, std::nullopt, std::nullopt, 1, 0,
                                                 &attributes);
}
void AVAnalytics::event_durations(const std::string& eventId, int millisecond) {
  Engine()->addEvent_label_key_acc_du_attributes(eventId, std::nullopt, std::nullopt, 1,
                                                 millisecond, nullptr);
}
void AVAnalytics::event_label_durations(const std::string& eventId, const std::string& label,
                                        int millisecond) {
  Engine()->addEvent_label_key_acc_du_attributes(eventId, label, std::nullopt, 1, millisecond,
                                                 nullptr);
}
void AVAnalytics::event_attributes_durations(const std::string& eventId,
                                             const platform::Dictionary& attributes,
                                             int millisecond) {
  Engine()->addEvent_label_key_acc_du_attributes(eventId, std::nullopt, std::nullopt, 1,
                                                 millisecond, &attributes);
}
void AVAnalytics::beginEvent(const std::string& eventId) {
  Engine()->beginEvent_label_key_attributes(eventId, std::nullopt, std::nullopt, nullptr);
}
void AVAnalytics::beginEvent_label(const std::string& eventId, const std::string& label) {
  Engine()->beginEvent_label_key_attributes(eventId, label, std::nullopt, nullptr);
}
void AVAnalytics::beginEvent_primarykey_attributes(const std::string& eventId,
                                                   const std::string& keyName,
                                                   const platform::Dictionary& attributes) {
  Engine()->beginEvent_label_key_attributes(eventId, std::nullopt, keyName, &attributes);
}
void AVAnalytics::endEvent(const std::string& eventId) {
  Engine()->endEvent_label_key_attributes(eventId, std::nullopt, std::nullopt, nullptr);
}
void AVAnalytics::endEvent_label(const std::string& eventId, const std::string& label) {
  Engine()->endEvent_label_key_attributes(eventId, label, std::nullopt, nullptr);
}
void AVAnalytics::endEvent_primarykey(const std::string& eventId, const std::string& keyName) {
  Engine()->endEvent_label_key_attributes(eventId, std::nullopt, keyName, nullptr);
}

// Without a block, the engine is asked to update with a null ConfigBlock.
void AVAnalytics::updateOnlineConfig() { updateOnlineConfigWithBlock(nullptr); }
void AVAnalytics::updateOnlineConfigWithBlock(AVAnalyticsImpl::ConfigBlock block) {
  Engine()->updateOnlineConfigWithBlock(std::move(block));
}

// Reads one key from the engine's online config.
platform::Value AVAnalytics::getConfigParams(const std::string& key) {
  return Engine()->onlineConfig()[key];
}
platform::Value AVAnalytics::getConfigParams() { return Engine()->onlineConfig(); }

void AVAnalytics::setLatitude_longitude(double latitude, double longitude) {
  Engine()->setLatitude_longitude(latitude, longitude);
}

}  // namespace orvik
