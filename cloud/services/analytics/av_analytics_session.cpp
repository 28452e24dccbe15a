/*
 * Times and serialises analytics sessions. A session holds a list of activities and a list of
 * events, and each record has its own AVDuration, as does the session. Session-wide pause, resume
 * and sync pass to every stopwatch, so all of them leave out paused time the same way. Begin and
 * end calls find a matching unstopped record or create one, and add calls fix a duration outright.
 * jsonDictionary turns the whole session into the upload body, with every duration truncated to
 * whole milliseconds.
 */
#include "cloud/services/analytics/av_analytics_session.h"

#include <cmath>

#include "cloud/av_logger.h"
#include "cloud/services/analytics/av_analytics_utils.h"

namespace orvik {

namespace {

// Durations travel as whole milliseconds; a value a 64-bit integer cannot
// hold (never expected) is sent as 0 rather than as undefined behaviour.
int64_t WholeMillis(double ms) {
  // The bound 9.2e18 sits just under the int64 limit of about 9.22e18, so every value that passes
  // can be represented.
  if (!std::isfinite(ms) || ms >= 9.2e18 || ms <= -9.2e18) return 0;
  // The cast truncates toward zero, e.g. 1234.9 gives 1234 and -0.7 gives 0.
  return static_cast<int64_t>(ms);
}

// Sets each entry of `from` into `into`, so attributes from begin, end and add calls pile up on
// one event; a null `from` adds nothing.
void Merge(platform::Dictionary& into, const platform::Dictionary* from) {
  if (!from) return;
  for (const auto& [k, v] : *from) into.set(k, v);
}

}  // namespace

platform::Dictionary AVAnalyticsActivity::jsonDictionary() {
  platform::Dictionary d;
  d.set("name", activityName);
  // "ts" is the time of the stopwatch's last start(), and "du" is the user-set duration when there
  // is one, otherwise the measured one.
  d.set("du", WholeMillis(durationImpl.duration()));
  d.set("ts", durationImpl.createTimeStamp());
  return d;
}

platform::Dictionary AVAnalyticsEvent::jsonDictionary(const std::string& sessionId) {
  platform::Dictionary d;
  d.set("sessionId", sessionId);
  // The "attributes" key is left out entirely when nothing was merged in.
  if (!attributes.empty()) d.set("attributes", attributes);
  d.set("du", WholeMillis(durationImpl.duration()));
  d.set("ts", durationImpl.createTimeStamp());
  d.set("name", eventName);
  // An absent or empty label falls back to the event name, e.g. name "buy" with no label sends tag
  // "buy".
  d.set("tag", labelName && !labelName->empty() ? *labelName : eventName);
  if (primaryKey && !primaryKey->empty()) d.set("primaryKey", *primaryKey);
  // acc is clamped to at least 1 where it is set, so leaving the key out stands for a count of 1.
  if (acc >= 2) d.set("acc", acc);
  return d;
}

// The id is 32 characters of [a-zA-Z0-9], fixed for the session's life; durationImpl_ starts
// running here because AVDuration's constructor calls start().
AVAnalyticsSession::AVAnalyticsSession() : sessionId_(AVAnalyticsUtils::randomString(32)) {}

// pause() is only a sync, which folds the time up to now into each running stopwatch;
// resumeSession then moves each resume timestamp forward, so the gap is never counted.
void AVAnalyticsSession::pauseSession() {
  durationImpl_.pause();
  for (auto& a : activities_) a->durationImpl.pause();
  for (auto& e : events_) e->durationImpl.pause();
}

void AVAnalyticsSession::resumeSession() {
  durationImpl_.resume();
  for (auto& a : activities_) a->durationImpl.resume();
  for (auto& e : events_) e->durationImpl.resume();
}

// AVDuration keeps no paused state, so a sync between pauseSession and resumeSession adds the
// paused gap to every unstopped stopwatch.
void AVAnalyticsSession::sync() {
  durationImpl_.sync();
  for (auto& a : activities_) a->durationImpl.sync();
  for (auto& e : events_) e->durationImpl.sync();
}

// Returns the first unstopped activity with this name. A stopped one never matches, so beginning a
// name again after ending it appends a second entry, and both are uploaded.
std::shared_ptr<AVAnalyticsActivity> AVAnalyticsSession::activityNamed(const std::string& name,
                                                                       bool create) {
  for (auto& a : activities_) {
    if (a->activityName == name && !a->durationImpl.stopped()) return a;
  }
  if (!create) return nullptr;
  auto a = std::make_shared<AVAnalyticsActivity>();
  a->activityName = name;
  activities_.push_back(a);
  return a;
}

void AVAnalyticsSession::addActivity_seconds(const std::string& name, double seconds) {
  // Seconds become milliseconds, e.g. 2.5 gives 2500. The user duration overrides the measured
  // one, and the activity stays unstopped, so a later beginActivity with this name reuses it.
  activityNamed(name, true)->durationImpl.setDurationWithMilliSeconds(seconds * 1000);
}

void AVAnalyticsSession::beginActivity(const std::string& name) {
  // start() resets the stopped flag and both timestamps, but leaves the accumulated and user
  // durations as they are.
  activityNamed(name, true)->durationImpl.start();
  currentActivityName_ = name;
}

// Only an unstopped activity can be ended, so a second endActivity for the same name takes the
// warning path.
void AVAnalyticsSession::endActivity(const std::string& name) {
  auto a = activityNamed(name, false);
  if (!a) {
    AVLogWarning("Please call beginActivity at first.");
    return;
  }
  a->durationImpl.stop();
  // Cleared even when `name` is not the current activity.
  currentActivityName_.clear();
}

std::shared_ptr<AVAnalyticsEvent> AVAnalyticsSession::eventNamed(
    const std::string& name, const std::optional<std::string>& label,
    const std::optional<std::string>& key, bool create) {
  for (auto& e : events_) {
    // Optionals compare by presence and value: two absent labels match, while an absent label and
    // "" do not.
    if (e->eventName == name && e->labelName == label && e->primaryKey == key &&
        !e->durationImpl.stopped()) {
      return e;
    }
  }
  if (!create) return nullptr;
  // Label and key are left unset here; every caller assigns them right after.
  auto e = std::make_shared<AVAnalyticsEvent>();
  e->eventName = name;
  events_.push_back(e);
  return e;
}

void AVAnalyticsSession::addEvent_label_key_acc_du_attributes(
    const std::string& name, const std::optional<std::string>& label,
    const std::optional<std::string>& key, int32_t acc, double du,
    const platform::Dictionary* attributes) {
  auto e = eventNamed(name, label, key, true);
  e->labelName = label;
  e->primaryKey = key;
  // Counts below 1 become 1, e.g. 0 or -3 give 1.
  e->acc = acc < 1 ? 1 : acc;
  Merge(e->attributes, attributes);
  e->durationImpl.start();
  e->durationImpl.setDurationWithMilliSeconds(du);
  // Stopping right away makes the record unmatchable by later lookups. The next add call with the
  // same name, label and key therefore makes a new record, while its "ts" is this moment and its
  // "du" is `du`.
  e->durationImpl.stop();
}

void AVAnalyticsSession::beginEvent_label_key_attributes(const std::string& name,
                                                         const std::optional<std::string>& label,
                                                         const std::optional<std::string>& key,
                                                         const platform::Dictionary* attributes) {
  // A begin that matches a still-running event restarts that event's timestamps rather than adding
  // a second record.
  auto e = eventNamed(name, label, key, true);
  e->labelName = label;
  e->primaryKey = key;
  Merge(e->attributes, attributes);
  e->durationImpl.start();
}

void AVAnalyticsSession::endEvent_label_primaryKey_attributes(
    const std::string& name, const std::optional<std::string>& label,
    const std::optional<std::string>& key, const platform::Dictionary* attributes) {
  // The lookup uses this call's label and key, so they must equal the ones given at begin, or the
  // event is not found.
  auto e = eventNamed(name, label, key, false);
  if (!e) {
    AVLogWarning("Please call beginEvent at first.");
    return;
  }
  if (label) e->labelName = label;
  if (key) e->primaryKey = key;
  Merge(e->attributes, attributes);
  e->durationImpl.stop();
}

platform::Dictionary AVAnalyticsSession::jsonDictionary(
    const platform::Dictionary& base, const platform::Dictionary& deviceInfo,
    const std::optional<platform::Dictionary>& customInfo) {
  platform::Array activities;
  // Running records are included too, and serialising them syncs their stopwatches through
  // duration().
  for (auto& a : activities_) activities.push_back(a->jsonDictionary());
  platform::Array events;
  for (auto& e : events_) events.push_back(e->jsonDictionary(sessionId_));

  // The launch "date" is the session stopwatch's start time.
  platform::Dictionary launch{{"sessionId", sessionId_},
                              {"date", durationImpl_.createTimeStamp()}};
  platform::Dictionary terminate{{"activities", std::move(activities)},
                                 {"sessionId", sessionId_},
                                 {"duration", WholeMillis(durationImpl_.duration())}};
  platform::Dictionary device = deviceInfo;
  // Base entries are set after the device info is copied, so on a shared key the base value is the
  // one set last.
  for (const auto& [k, v] : base) device.set(k, v);

  platform::Dictionary record;
  record.set("events", platform::Dictionary{{"launch", std::move(launch)},
                                            {"terminate", std::move(terminate)},
                                            {"event", std::move(events)}});
  record.set("device", std::move(device));
  if (customInfo) record.set("customInfo", *customInfo);
  return record;
}

}  // namespace orvik
