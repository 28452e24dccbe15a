// The public face of analytics: class operations over the running app's
// engine (AVAnalyticsImpl). The cloud client's set-up starts it; the app
// only names its channel.
#ifndef ORVIK_CLOUD_SERVICES_ANALYTICS_AV_ANALYTICS_H_
#define ORVIK_CLOUD_SERVICES_ANALYTICS_AV_ANALYTICS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "cloud/services/analytics/av_analytics_impl.h"
#include "platform/foundation/value.h"

namespace orvik {

// Every member is static, so callers use the class name with no object, and the class declares no
// fields of its own.
class AVAnalytics {
 public:
  static void setChannel(const std::string& channel);
  static std::string appVersion();
  static void setCustomInfo(const platform::Dictionary& info);
  static void trackAppOpenedWithLaunchOptions(const platform::Dictionary& launchOptions);
  static void trackAppOpenedWithRemoteNotificationPayload(const platform::Dictionary& payload);
  static void start();
  // The policy is a plain integer. The engine's loadOnlineConfig replaces values outside 0 to 7
  // with 6, and its reportPolicy reads a stored 0 or 5 as 1.
  static void startWithReportPolicy_channelId(int32_t policy, const std::string& channelId);
  static void startInternally();
  static void startInternallyWithChannel(const std::string& channel);
  static void stop();
  static void setLogEnabled(bool enabled);
  static void setLogSendInterval(double seconds);
  static void setAnalyticsEnabled(bool enabled);
  static void setCrashReportEnabled(bool enabled);
  static void setCrashReportEnabled_andIgnore(bool enabled, bool ignore);
  // Each of the four texts is an optional, so a caller can leave any of them out. The engine
  // serves ignore-crash alert texts as an optional dictionary through ignoreCrashAlertStrings.
  static void setCrashReportEnabled_withIgnoreAlertTitle_andMessage_andQuitTitle_andContinueTitle(
      bool enabled, const std::optional<std::string>& title,
      const std::optional<std::string>& message, const std::optional<std::string>& quitTitle,
      const std::optional<std::string>& continueTitle);

  static void logPageView_seconds(const std::string& pageName, int seconds);
  static void beginLogPageView(const std::string& pageName);
  static void endLogPageView(const std::string& pageName);

  static void event(const std::string& eventId);
  static void event_label(const std::string& eventId, const std::string& label);
  // The accumulation is a signed 32-bit count, the same type as the acc argument of the engine's
  // event recorder.
  static void event_acc(const std::string& eventId, int32_t accumulation);
  static void event_label_acc(const std::string& eventId, const std::string& label,
                              int32_t accumulation);
  static void event_attributes(const std::string& eventId, const platform::Dictionary& attributes);
  // The duration here is an int, while the engine's event recorder takes its duration as a double.
  static void event_durations(const std::string& eventId, int millisecond);
  static void event_label_durations(const std::string& eventId, const std::string& label,
                                    int millisecond);
  static void event_attributes_durations(const std::string& eventId,
                                         const platform::Dictionary& attributes, int millisecond);
  static void beginEvent(const std::string& eventId);
  static void beginEvent_label(const std::string& eventId, const std::string& label);
  static void beginEvent_primarykey_attributes(const std::string& eventId,
                                               const std::string& keyName,
                                               const platform::Dictionary& attributes);
  static void endEvent(const std::string& eventId);
  static void endEvent_label(const std::string& eventId, const std::string& label);
  static void endEvent_primarykey(const std::string& eventId, const std::string& keyName);

  static void updateOnlineConfig();
  // The block has the engine's ConfigBlock type. AVAnalyticsImpl::updateOnlineConfigWithBlock
  // calls it with a null value and the error on failure, or with the parameters dictionary and no
  // error on success, and never calls it if the engine is gone before the reply.
  static void updateOnlineConfigWithBlock(AVAnalyticsImpl::ConfigBlock block);
  static platform::Value getConfigParams(const std::string& key);
  // The two overloads share a name, one taking a key and one taking none; both return a
  // platform::Value.
  static platform::Value getConfigParams();
  // The engine's baseInfo adds a location to uploads only when both coordinates are nonzero.
  static void setLatitude_longitude(double latitude, double longitude);
};

}  // namespace orvik

#endif  // ORVIK_CLOUD_SERVICES_ANALYTICS_AV_ANALYTICS_H_
