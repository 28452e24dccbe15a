/*
 * Builds the JSON text of each reporting event and gathers the device facts the events carry.
 * ForApplication collects those facts once from the app's bundle, device and user defaults.
 * jsonObject writes the members every event shares and then calls the subclass's addMembers.
 * jsonText runs the result through MTA4QCJSONSafe before writing it. MTA4QCJSONSafe and
 * MTA4QCValidUTF8 reduce any value to types JSON can hold.
 */
#include "bridges/qq/reporting/mta4qc_event.h"


#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/device/application.h"
#include "platform/device/bundle.h"
#include "platform/device/device.h"
#include "platform/device/user_defaults.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/json.h"
#include "platform/foundation/text.h"

namespace orvik::qq {

namespace {

std::string InfoString(const platform::Bundle& bundle, const std::string& key) {
  return bundle.objectForInfoDictionaryKey(key).toString().value_or("");
}

// The zone's name as the host names it: TZ, else the zone file /etc/localtime
// points to, else UTC.
std::string TimeZoneName() {
  // A leading ':' in TZ is dropped: TZ=":Asia/Shanghai" gives "Asia/Shanghai".
  if (const char* tz = std::getenv("TZ"); tz && *tz) return *tz == ':' ? tz + 1 : tz;
  std::error_code ec;
  const auto target = std::filesystem::read_symlink("/etc/localtime", ec);
  if (!ec) {
    const std::string text = target.string();
    const size_t at = text.find("zoneinfo/");
    // The name is what follows "zoneinfo/", which is 9 characters long: a link to
    // /usr/share/zoneinfo/Asia/Shanghai gives "Asia/Shanghai". A link without that part, or no
    // link at all, falls back to UTC.
    if (at != std::string::npos) return text.substr(at + 9);
  }
  return "UTC";
}

// An identifier kept in the app's defaults, made on first use.
std::string KeptIdentifier(const std::shared_ptr<platform::UserDefaults>& defaults, const char* key) {
  std::optional<std::string> id = defaults ? defaults->stringForKey(key) : std::nullopt;
  // An empty stored value counts as missing. A new UUID is written back so later launches read the
  // same one; without defaults, every call makes a new UUID.
  if (id && !id->empty()) return *id;
  std::string made = platform::NewUUIDString();
  if (defaults) (void)defaults->setObject_forKey(platform::Value(made), key);
  return made;
}

}  // namespace

std::string MTA4QCValidUTF8(std::string_view text) {
  if (platform::IsValidUTF8(text)) return std::string(text);
  // Valid text is returned unchanged; anything else is rebuilt by a round trip through UTF-16.
  return platform::FromUTF16(platform::ToUTF16(text));
}

platform::Value MTA4QCJSONSafe(const platform::Value& value) {
  using Type = platform::Value::Type;
  switch (value.type()) {
    case Type::kNull:
    case Type::kBoolean:
    case Type::kInteger:
      return value;
    case Type::kReal:
      // NaN and the infinities become null, and finite reals pass unchanged.
      return std::isfinite(value.asReal()) ? value : platform::Value();
    case Type::kString:
      return platform::Value(MTA4QCValidUTF8(value.asString()));
    case Type::kData:
      return platform::Value(platform::Base64Encode(value.asData()));
    case Type::kDate: {
      const double seconds = value.asDate().secondsSince1970;
      return std::isfinite(seconds) ? platform::Value(seconds) : platform::Value();
    }
    case Type::kArray: {
      platform::Array out;
      out.reserve(value.asArray().size());
      for (const auto& item : value.asArray()) out.push_back(MTA4QCJSONSafe(item));
      return platform::Value(std::move(out));
    }
    case Type::kDictionary: {
      platform::Dictionary out;
      // Keys are repaired as well as values, because a dictionary key is text too.
      for (const auto& [key, item] : value.asDictionary()) out.set(MTA4QCValidUTF8(key), MTA4QCJSONSafe(item));
      return platform::Value(std::move(out));
    }
    case Type::kArchiveRef:
    case Type::kObject:
      // References and objects have no JSON form and become null; the return after the switch
      // covers a type value the switch does not list.
      return platform::Value();
  }
  return platform::Value();
}

MTA4QCDeviceInfo MTA4QCDeviceInfo::ForApplication(const platform::Application& app) {
  MTA4QCDeviceInfo info;
  auto defaults = app.standardUserDefaults();
  // Both identifiers come from the defaults, so "ifv" is always present and this function never
  // sets "ifa".
  info.deviceIdentifier = KeptIdentifier(defaults, kDeviceIdKey);
  info.vendorIdentifier = KeptIdentifier(defaults, kVendorIdKey);
  info.timeZone = TimeZoneName();
  const auto& device = app.device();
  info.systemVersion = device.systemVersion();
  if (auto bundle = app.bundle()) info.appVersion = InfoString(*bundle, "CFBundleShortVersionString");
  const auto screen = device.screen();
  char resolution[64];
  // %.f prints no decimals: a screen of 375 by 667 points at scale 2 gives "750x1334".
  std::snprintf(resolution, sizeof resolution, "%.fx%.f", screen.width * screen.scale,
                screen.height * screen.scale);
  info.screenResolution = resolution;
  // Both fields take the device model.
  info.deviceName = device.model();
  info.hardwareModel = device.model();
  return info;
}

platform::Dictionary MTA4QCEvent::jsonObject(const MTA4QCDeviceInfo& device,
                                             const std::optional<std::string>& appKey) const {
  platform::Dictionary json;
  json.set("ts", platform::Value(timestamp_));
  json.set("si", platform::Value(static_cast<int64_t>(sessionId_)));
  json.set("mc", platform::Value(device.macAddress));
  json.set("ui", platform::Value(device.deviceIdentifier));
  if (device.advertisingIdentifier) json.set("ifa", platform::Value(*device.advertisingIdentifier));
  if (device.vendorIdentifier) json.set("ifv", platform::Value(*device.vendorIdentifier));
  json.set("et", platform::Value(static_cast<int64_t>(type_)));
  // With no app key, "ky" is left out entirely rather than written as null.
  if (appKey) json.set("ky", platform::Value(*appKey));
  addMembers(json, device);
  return json;
}

std::string MTA4QCEvent::jsonText(const MTA4QCDeviceInfo& device,
                                  const std::optional<std::string>& appKey) const {
  const platform::Value safe = MTA4QCJSONSafe(platform::Value(jsonObject(device, appKey)));
  auto text = platform::WriteJSON(safe, platform::JSONWriteOptions{.lenient = true});
  // Nothing left in a safe value can fail to write; keep the event's frame
  // if it ever did.
  if (!text.ok()) {
    // The fallback keeps only time, session and type. sessionId_ is unsigned, so it prints in the
    // range 0 to 4294967295, and the type prints as its number, such as 1000.
    return "{\"ts\":" + std::to_string(timestamp_) + ",\"si\":" + std::to_string(sessionId_) +
           ",\"et\":" + std::to_string(static_cast<int>(type_)) + "}";
  }
  return std::move(text).value();
}

void MTA4QCSessionEvent::addMembers(platform::Dictionary& json, const MTA4QCDeviceInfo& device) const {
  platform::Dictionary ev;
  ev.set("tz", platform::Value(device.timeZone));
  ev.set("ov", platform::Value(device.systemVersion));
  ev.set("av", platform::Value(device.appVersion));
  // "os" is always 2 and "sv" is the fixed SDK version.
  ev.set("os", platform::Value(2));
  ev.set("sv", platform::Value(MTA4QCDeviceInfo::kSDKVersion));
  ev.set("lg", platform::Value(device.language));
  ev.set("sr", platform::Value(device.screenResolution));
  if (device.mobileNetworkCode) ev.set("op", platform::Value(*device.mobileNetworkCode));
  ev.set("md", platform::Value(device.deviceName));
  ev.set("mf", platform::Value(device.hardwareModel));
  ev.set("ch", platform::Value(channel));
  ev.set("cn", platform::Value(onWiFi ? "WIFI" : "CellNetwork"));
  json.set("ev", platform::Value(std::move(ev)));
  // "ut" and "jb" sit beside "ev", not inside it, and "jb" is only ever written as 1, never as 0.
  if (userType) json.set("ut", platform::Value(*userType));
  if (device.modifiedSystem) json.set("jb", platform::Value(1));
  if (!onlineConfiguration.isNull()) json.set("cfg", onlineConfiguration);
}

void MTA4QCCustomEvent::addMembers(platform::Dictionary& json, const MTA4QCDeviceInfo&) const {
  json.set("ei", platform::Value(eventId));
  if (arguments) json.set("ar", platform::Value(*arguments));
  if (properties) json.set("kv", platform::Value(*properties));
  // A duration of exactly 0 is omitted, so a zero duration and an unset one look the same.
  if (duration != 0) json.set("du", platform::Value(duration));
}

void MTA4QCAdditionEvent::addMembers(platform::Dictionary& json, const MTA4QCDeviceInfo&) const {
  // With no QQ account, the event carries only the shared members.
  if (qq) json.set("qq", platform::Value(*qq));
}

}  // namespace orvik::qq
