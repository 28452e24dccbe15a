// The events of the Tencent usage reporting (`MTA4QCEvent` and its
// subclasses) and the device facts they carry. An event is stored and sent
// as one JSON object text; every event has "ts", "si", "mc", "ui", "ifa" and
// "ifv" (when known), "et" and "ky" (when the key is set), and its type adds
// its own members:
//   2     session start: "ev" (the device and app), "ut", "jb", "cfg"
//   1000  custom event:  "ei", "ar", "kv", "du"
//   1001  additional information: "qq"
//
// Writing never fails: text that is not UTF-8 has each bad byte replaced by
// U+FFFD, numbers that JSON cannot hold become null, so an event is never
// dropped for what a caller put into it. Quotes, backslashes and NULs are
// escaped by the JSON writer like any other character.
#ifndef ORVIK_BRIDGES_QQ_REPORTING_MTA4QC_EVENT_H_
#define ORVIK_BRIDGES_QQ_REPORTING_MTA4QC_EVENT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

namespace platform {
class Application;
class UserDefaults;
}  // namespace platform

namespace orvik::qq {

// What the events tell about the device and the app; computed once when the
// reporting starts.
struct MTA4QCDeviceInfo {
  static constexpr const char* kSDKVersion = "0.5.5";
  // A phone from system 7 on answers every query for its Wi-Fi hardware
  // address with this value; the simulated device does the same.
  static constexpr const char* kHiddenHardwareAddress = "02:00:00:00:00:00";
  // User-defaults keys of the identifiers kept per app.
  static constexpr const char* kDeviceIdKey = "MTA4QC_SDK_DEVICE_ID";
  static constexpr const char* kVendorIdKey = "identifierForVendor";

  std::string macAddress = kHiddenHardwareAddress;  // "mc"
  std::string deviceIdentifier;                      // "ui"
  std::optional<std::string> advertisingIdentifier;  // "ifa": none on the simulated device
  std::optional<std::string> vendorIdentifier;       // "ifv"
  std::string timeZone = "UTC";                      // "tz"
  std::string systemVersion;                         // "ov"
  std::string appVersion;                            // "av"
  std::string language = "en";                       // "lg"
  std::string screenResolution;                      // "sr", pixels "%.fx%.f"
  std::optional<std::string> mobileNetworkCode;      // "op": no carrier on the simulated device
  std::string deviceName;                            // "md"
  std::string hardwareModel;                         // "mf"
  // The device check behind "jb": the simulated system is never modified.
  bool modifiedSystem = false;

  // Of the app (its bundle and device), with the identifiers kept in its
  // user defaults (made on first use).
  static MTA4QCDeviceInfo ForApplication(const platform::Application& app);
};

class MTA4QCEvent {
 public:
  enum Type : int { kSessionStart = 2, kCustom = 1000, kAdditionalInfo = 1001 };

  virtual ~MTA4QCEvent() = default;

  Type type() const { return type_; }
  int64_t timestamp() const { return timestamp_; }
  uint32_t sessionId() const { return sessionId_; }

  // The event as stored and sent.
  std::string jsonText(const MTA4QCDeviceInfo& device, const std::optional<std::string>& appKey) const;
  platform::Dictionary jsonObject(const MTA4QCDeviceInfo& device,
                                  const std::optional<std::string>& appKey) const;

 protected:
  MTA4QCEvent(Type type, int64_t timestamp, uint32_t sessionId)
      : type_(type), timestamp_(timestamp), sessionId_(sessionId) {}
  virtual void addMembers(platform::Dictionary& json, const MTA4QCDeviceInfo& device) const = 0;

 private:
  const Type type_;
  const int64_t timestamp_;  // seconds since 1970
  const uint32_t sessionId_;
};

class MTA4QCSessionEvent : public MTA4QCEvent {
 public:
  MTA4QCSessionEvent(int64_t timestamp, uint32_t sessionId) : MTA4QCEvent(kSessionStart, timestamp, sessionId) {}

  std::string channel;
  bool onWiFi = false;                    // "cn": "WIFI" or "CellNetwork"
  std::optional<int64_t> userType;        // "ut", of the stored user
  platform::Value onlineConfiguration;    // "cfg" when not null

 protected:
  void addMembers(platform::Dictionary& json, const MTA4QCDeviceInfo& device) const override;
};

class MTA4QCCustomEvent : public MTA4QCEvent {
 public:
  MTA4QCCustomEvent(int64_t timestamp, uint32_t sessionId, std::string eventId)
      : MTA4QCEvent(kCustom, timestamp, sessionId), eventId(std::move(eventId)) {}

  std::string eventId;                          // "ei"
  std::optional<platform::Array> arguments;     // "ar"
  std::optional<platform::Dictionary> properties;  // "kv"
  double duration = 0;                          // "du" when not 0

 protected:
  void addMembers(platform::Dictionary& json, const MTA4QCDeviceInfo& device) const override;
};

class MTA4QCAdditionEvent : public MTA4QCEvent {
 public:
  MTA4QCAdditionEvent(int64_t timestamp, uint32_t sessionId, std::optional<std::string> qq)
      : MTA4QCEvent(kAdditionalInfo, timestamp, sessionId), qq(std::move(qq)) {}

  std::optional<std::string> qq;  // "qq"

 protected:
  void addMembers(platform::Dictionary& json, const MTA4QCDeviceInfo& device) const override;
};

// A value as JSON can carry it: text made valid UTF-8 (bad bytes become
// U+FFFD), non-finite numbers null, data as Base64, dates as seconds,
// references and objects null.
platform::Value MTA4QCJSONSafe(const platform::Value& value);
std::string MTA4QCValidUTF8(std::string_view text);

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_REPORTING_MTA4QC_EVENT_H_
