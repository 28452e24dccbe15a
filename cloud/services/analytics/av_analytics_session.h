// One stay of the app in the foreground, with the pages (activities) shown
// and the events recorded during it, and the records' upload form.
#ifndef ORVIK_CLOUD_SERVICES_ANALYTICS_AV_ANALYTICS_SESSION_H_
#define ORVIK_CLOUD_SERVICES_ANALYTICS_AV_ANALYTICS_SESSION_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/services/analytics/av_duration.h"
#include "platform/foundation/value.h"

namespace orvik {

// A page shown during the session. Two entries can share a name once the first one is stopped.
struct AVAnalyticsActivity {
  std::string activityName;
  AVDuration durationImpl;

  platform::Dictionary jsonDictionary();
};

// An event is matched by name, label and primary key together, and only while its stopwatch runs.
struct AVAnalyticsEvent {
  std::string eventName;
  std::optional<std::string> labelName;
  std::optional<std::string> primaryKey;
  // The count of occurrences; jsonDictionary sends it only when it is 2 or more.
  int32_t acc = 1;
  // Grows across begin, end and add calls for the same record through merging.
  platform::Dictionary attributes;
  AVDuration durationImpl;

  platform::Dictionary jsonDictionary(const std::string& sessionId);
};

class AVAnalyticsSession {
 public:
  AVAnalyticsSession();

  const std::string& sessionId() const { return sessionId_; }
  // Set by each beginActivity and cleared by any endActivity that finds its activity.
  const std::string& currentActivityName() const { return currentActivityName_; }
  const std::vector<std::shared_ptr<AVAnalyticsActivity>>& activities() const { return activities_; }
  const std::vector<std::shared_ptr<AVAnalyticsEvent>>& events() const { return events_; }
  AVDuration& durationImpl() { return durationImpl_; }

  // resume() does nothing on a stopped stopwatch, so beginSession cannot restart a session after
  // endSession.
  void beginSession() { durationImpl_.resume(); }
  // Stops only the session's own stopwatch; activities and events keep running.
  void endSession() { durationImpl_.stop(); }
  bool isStoppped() const { return durationImpl_.stopped(); }
  void pauseSession();
  void resumeSession();
  void sync();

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
  void endEvent_label_primaryKey_attributes(const std::string& name,
                                            const std::optional<std::string>& label,
                                            const std::optional<std::string>& key,
                                            const platform::Dictionary* attributes);
  // Drops running events as well, so an endEvent for one of them then warns.
  void clearEvents() { events_.clear(); }

  // The upload body: the session's launch and terminate parts, its events,
  // and "device" = the device information with `base` added.
  platform::Dictionary jsonDictionary(const platform::Dictionary& base,
                                      const platform::Dictionary& deviceInfo,
                                      const std::optional<platform::Dictionary>& customInfo);

 private:
  // With create false, returns null when no unstopped activity has the name.
  std::shared_ptr<AVAnalyticsActivity> activityNamed(const std::string& name, bool create);
  std::shared_ptr<AVAnalyticsEvent> eventNamed(const std::string& name,
                                               const std::optional<std::string>& label,
                                               const std::optional<std::string>& key, bool create);

  // Copied into every event record and into the launch and terminate parts.
  std::string sessionId_;
  std::vector<std::shared_ptr<AVAnalyticsActivity>> activities_;
  std::vector<std::shared_ptr<AVAnalyticsEvent>> events_;
  std::string currentActivityName_;
  // Started by its constructor, so the session is timed from construction.
  AVDuration durationImpl_;
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_SERVICES_ANALYTICS_AV_ANALYTICS_SESSION_H_
