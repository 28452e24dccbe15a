/*
 * Implements the backend's "_Installation" object as an AVObject subclass. It keeps one
 * process-wide current installation and restores it from a JSON cache in the private documents
 * directory; postSave writes it back there after each save. Typed fields (device type, token,
 * badge, time zone, channels, installation id) reach the generic key-value machinery through
 * declaredProperties. The save pipeline calls preSave, which refreshes those fields into the
 * pending set map, and initialBodyData, which supplies the same fields as a request body.
 * setDeviceTokenFromData turns push token bytes into hex and records them.
 */
#include "cloud/av_installation.h"

#include <cstdlib>
#include <fstream>
#include <mutex>

#include "cloud/av_error_utils.h"
#include "cloud/av_logger.h"
#include "cloud/av_object_utils.h"
#include "cloud/av_persistence_utils.h"
#include "platform/foundation/crypto.h"
#include "platform/runtime/run_loop.h"

namespace orvik {

using platform::Array;
using platform::Dictionary;
using platform::Value;

namespace {
constexpr const char* kInvalidDeviceTokenMessage =
    "无法保存Installation数据, 请检查deviceToken是否在`application: "
    "didRegisterForRemoteNotificationsWithDeviceToken`方法中正常设置";

// Held across the whole check-and-create in currentInstallation, so two threads asking at once get
// one shared installation, not two.
std::mutex gCurrentMu;

// Decoded "_Installation" objects are made as installations once the app's
// process has used the class (through the client's class registry, like any
// registered subclass).
void RegisterInstallationClass() {
  // Registers only when the client has no class for "_Installation" yet, so repeated calls do not
  // register twice.
  if (!AVPaasClient::sharedInstance()->classFor(AVInstallation::parseClassName()))
    AVObject::registerSubclass<AVInstallation>();
}

// These casts serve the property entries an installation declares; the object passed to those
// entries is taken to be an AVInstallation.
AVInstallation* Self(AVObject& o) { return static_cast<AVInstallation*>(&o); }
const AVInstallation* Self(const AVObject& o) { return static_cast<const AVInstallation*>(&o); }
Value OptionalText(const std::optional<std::string>& s) { return s ? Value(*s) : Value(); }
}  // namespace

AVInstallation::AVInstallation() : AVObject("_Installation") {}

std::shared_ptr<AVInstallation> AVInstallation::installationWithoutCache() {
  RegisterInstallationClass();
  return std::make_shared<AVInstallation>();
}

std::shared_ptr<AVInstallation> AVInstallation::installation() {
  auto installation = installationWithoutCache();
  // The cache is read on every call, so each call yields a new object holding the last saved
  // state, not a shared one.
  installation->restoreFromCache();
  return installation;
}

std::shared_ptr<AVQuery> AVInstallation::query() {
  RegisterInstallationClass();
  return AVQuery::queryWithClassName(parseClassName());
}
std::shared_ptr<AVQuery> AVInstallation::installationQuery() { return query(); }

std::shared_ptr<AVInstallation> AVInstallation::currentInstallation() {
  std::lock_guard lock(gCurrentMu);
  auto client = AVPaasClient::sharedInstance();
  if (auto current = std::dynamic_pointer_cast<AVInstallation>(client->currentInstallation())) {
    return current;
  }
  // No current installation yet: one is restored from the cache file and published on the client,
  // so later calls return this same object.
  auto installation = AVInstallation::installation();
  client->setCurrentInstallation(installation);
  return installation;
}

std::optional<std::filesystem::path> AVInstallation::currentInstallationArchivePath() {
  auto directory = AVPersistenceUtils::avPrivateDocumentsDirectory();
  // Without a private documents directory there is no cache path, and the installation is neither
  // restored nor written back.
  if (!directory) return std::nullopt;
  return *directory / "currentInstallation";
}

std::string AVInstallation::systemTimeZoneName() {
  // TZ may start with ':' and may be a full path; ":/usr/share/zoneinfo/Europe/Berlin" becomes
  // "Europe/Berlin" because the 9 characters of "zoneinfo/" are skipped. A path without
  // "zoneinfo/" still starts with '/' and is rejected, so the system files are tried next.
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    std::string name = tz[0] == ':' ? tz + 1 : tz;
    auto at = name.find("zoneinfo/");
    if (at != std::string::npos) name = name.substr(at + 9);
    if (!name.empty() && name[0] != '/') return name;
  }
  std::error_code ec;
  // /etc/localtime is usually a link into the zoneinfo tree; a plain file or an error falls
  // through to /etc/timezone.
  auto target = std::filesystem::read_symlink("/etc/localtime", ec);
  if (!ec) {
    std::string s = target.string();
    auto at = s.find("zoneinfo/");
    if (at != std::string::npos) return s.substr(at + 9);
  }
  std::ifstream file("/etc/timezone");
  std::string name;
  if (file && std::getline(file, name) && !name.empty()) return name;
  return "UTC";
}

void AVInstallation::restoreFromCache() {
  auto path = currentInstallationArchivePath();
  if (!path || !std::filesystem::exists(*path)) return;
  Value cached = AVPersistenceUtils::getJSONFromPath(*path);
  // A file that is not a dictionary leaves a fresh installation.
  if (const Dictionary* d = cached.dictionaryIf()) {
    AVObjectUtils::copyDictionary_toObject(*d, *this);
    // Restores the class name if the cached snapshot carried another one, so saves still go to
    // "_Installation".
    if (AVObject::className() != "_Installation") setClassName("_Installation");
  }
}

// --- properties -------------------------------------------------------------------------------

void AVInstallation::setDeviceToken(std::optional<std::string> token) {
  // Equal tokens return early so that no redundant set request is recorded; the same holds for
  // badge and channels below.
  if (token == deviceToken_) return;
  deviceToken_ = std::move(token);
  addSetRequest_object("deviceToken", OptionalText(deviceToken_));
}

void AVInstallation::setBadge(int64_t badge) {
  if (badge == badge_) return;
  badge_ = badge;
  addSetRequest_object("badge", badge_);
}

void AVInstallation::setChannels(std::optional<Array> channels) {
  if (channels == channels_) return;
  channels_ = std::move(channels);
  addSetRequest_object("channels", channels_ ? Value(*channels_) : Value());
}

std::vector<AVPropertyInfo> AVInstallation::declaredProperties() const {
  auto properties = AVObject::declaredProperties();
  properties.push_back({"deviceType", false,
                        [](const AVObject& o) { return Value(Self(o)->deviceType_); },
                        [](AVObject& o, const Value& v) {
                          // A non-text value falls back to "ios" instead of clearing the field.
                          Self(o)->deviceType_ = v.toString().value_or(deviceType());
                        }});
  properties.push_back({"deviceToken", false,
                        [](const AVObject& o) { return OptionalText(Self(o)->deviceToken_); },
                        [](AVObject& o, const Value& v) { Self(o)->setDeviceToken(v.toString()); }});
  properties.push_back({"badge", false, [](const AVObject& o) { return Value(Self(o)->badge_); },
                        [](AVObject& o, const Value& v) {
                          Self(o)->setBadge(v.toInteger().value_or(0));
                        }});
  properties.push_back({"timeZone", false,
                        [](const AVObject& o) { return Value(Self(o)->timeZone_); },
                        [](AVObject& o, const Value& v) {
                          Self(o)->timeZone_ = v.toString().value_or("");
                        }});
  properties.push_back({"channels", false,
                        [](const AVObject& o) {
                          return Self(o)->channels_ ? Value(*Self(o)->channels_) : Value();
                        },
                        [](AVObject& o, const Value& v) {
                          Self(o)->setChannels(v.isArray() ? std::optional<Array>(v.asArray())
                                                           : std::nullopt);
                        }});
  properties.push_back({"installationId", false,
                        [](const AVObject& o) { return OptionalText(Self(o)->installationId_); },
                        [](AVObject& o, const Value& v) { Self(o)->installationId_ = v.toString(); }});
  return properties;
}

// --- token and fields ---------------------------------------------------------------------------

void AVInstallation::setDeviceTokenFromData(const platform::Data& data) {
  setDeviceTokenFromData_submit(data, false);
}

void AVInstallation::setDeviceTokenFromData_submit(const platform::Data& data, bool submit) {
  std::string token = platform::HexEncode(data, false);
  // An unchanged token with `submit` false leaves everything as it is. With `submit` true the
  // pending set map is refilled even when setDeviceToken records nothing new.
  if (!submit && deviceToken_ == token) return;
  setDeviceToken(token);
  updateInstallationDictionary(requestManager().setMap());
}

Dictionary& AVInstallation::updateInstallationDictionary(Dictionary& d) {
  // The time zone is read afresh each time, so a device that changed zones sends its new name on
  // the next save.
  timeZone_ = systemTimeZoneName();
  d.set("deviceType", deviceType());
  d.set("timeZone", timeZone_);
  d.set("badge", badge_);
  // Channels, installation id and token are written only when present, so absent values are left
  // out rather than sent as null.
  if (channels_) d.set("channels", *channels_);
  if (installationId_) d.set("installationId", *installationId_);
  if (deviceToken_) d.set("deviceToken", *deviceToken_);
  return d;
}

// --- save pipeline hooks -----------------------------------------------------------------------------

std::optional<platform::Error> AVInstallation::preSave() {
  double now = platform::RunLoop::main().now();
  // Refreshes when changes are pending, when the record was never saved, or when the last update
  // is over a day old. For example, updatedAt 1000 and now 90000 differ by 89000 > 86400, so the
  // fields are refreshed.
  if (requestManager().containsRequest() || !updatedAt() ||
      now - updatedAt()->secondsSince1970 > kRefreshInterval) {
    updateInstallationDictionary(requestManager().setMap());
  }
  // A record needs either an installation id or a device token; with neither, the save stops with
  // the invalid-token error before any request is sent.
  if (!installationId_ && !deviceToken_) {
    return AVErrorUtils::errorWithCode_errorText(kAVErrorInvalidDeviceToken,
                                                 kInvalidDeviceTokenMessage);
  }
  return std::nullopt;
}

void AVInstallation::postSave() {
  auto path = currentInstallationArchivePath();
  if (!path) return;
  // A failed cache write is only logged; the save itself has already succeeded.
  if (!AVPersistenceUtils::saveJSON_toPath(AVObjectUtils::objectSnapshot(*this), *path)) {
    AVLogError("could not write the installation cache " + path->string());
  }
}

Dictionary AVInstallation::initialBodyData() {
  // Unlike the base class, which sends only the recorded set requests, this body always carries
  // every current installation field.
  Dictionary body;
  return updateInstallationDictionary(body);
}

}  // namespace orvik
