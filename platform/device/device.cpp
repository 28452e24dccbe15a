/*
 * Implements the simulated phone: helpers for version texts, the state kept in device.plist, and
 * the list of installed apps with URL routing. Open and CreateTemporary build a Device and call
 * load, which checks or creates device.plist, fills missing keys with defaults, and registers the
 * browser and store system apps before any app installed later. Every setter goes through
 * updateState, which edits a copy of state_ under mu_, writes it atomically and keeps the copy
 * only when the write worked. openURL finds the first app declaring the scheme, traces the attempt
 * and posts the delivery to the main run loop. The process's current device lives in a separate
 * static with its own mutex.
 */
#include "platform/device/device.h"

#include "platform/device/app_context.h"

#include <stdlib.h>

#include <cctype>
#include <cmath>

#include "platform/device/atomic_file.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/text.h"
#include "platform/foundation/url.h"
#include "platform/runtime/notification_center.h"
#include "platform/runtime/run_loop.h"
#include "platform/runtime/trace.h"

namespace platform {

namespace {

constexpr const char* kStateFile = "device.plist";
constexpr const char* kSystemVersionKey = "systemVersion";
constexpr const char* kScreenKey = "screen";
constexpr const char* kModelKey = "model";
constexpr const char* kPushTokenKey = "pushToken";
constexpr const char* kNetworkKey = "network";
constexpr const char* kBadgesKey = "badges";
constexpr const char* kPushPermissionsKey = "pushPermissions";
// The number of random bytes pushTokenCreatingIfNeeded makes for a new token.
constexpr size_t kPushTokenLength = 32;

// Function-local statics are built on first use, so current() and setCurrent() work even when
// called during static initialisation.
std::mutex& CurrentMutex() {
  static std::mutex mu;
  return mu;
}

std::shared_ptr<Device>& CurrentDevice() {
  static std::shared_ptr<Device> device;
  return device;
}

// Every problem with device.plist contents is reported with the corrupt-read code, whichever key
// is wrong.
Error StateError(const std::string& message) {
  return Error::WithMessage(kCocoaErrorDomain, kPropertyListReadCorruptError, message);
}

Dictionary ScreenDictionary(const Screen& s) {
  return Dictionary{{"width", Value(s.width)}, {"height", Value(s.height)},
                    {"scale", Value(s.scale)}};
}

// Booleans are refused outright, whatever toReal would make of them. NaN and infinities fail the
// isfinite test, and so do 0 and negative numbers.
bool IsPositive(const Value& v) {
  auto d = v.isBoolean() ? std::nullopt : v.toReal();
  return d && std::isfinite(*d) && *d > 0;
}

// Checks a device.plist read from disk; the message names the faulty key.
Status ValidateState(const Dictionary& state, const std::filesystem::path& file) {
  // Builds the error text from the file path, the key and what it should hold, e.g.
  // `/d/device.plist: "model" must be a text`.
  auto bad = [&](const std::string& key, const std::string& what) {
    return Status(StateError(file.string() + ": \"" + key + "\" must be " + what));
  };
  // Only keys that are present are checked. load adds defaults for missing keys after this
  // returns, so a file holding only {"model": "iPad"} is accepted.
  if (const Value* v = state.find(kSystemVersionKey))
    if (!v->isString() || !IsValidVersion(v->asString()))
      return bad(kSystemVersionKey, "a version text such as \"8.0\"");
  // screen() later dereferences toReal on these three fields without a check, so they must all be
  // numbers here.
  if (const Value* v = state.find(kScreenKey)) {
    const Dictionary* d = v->dictionaryIf();
    if (!d || !IsPositive(d->get("width")) || !IsPositive(d->get("height")) ||
        !IsPositive(d->get("scale")))
      return bad(kScreenKey, "a dictionary of positive \"width\", \"height\" and \"scale\"");
  }
  if (const Value* v = state.find(kModelKey))
    if (!v->isString()) return bad(kModelKey, "a text");
  if (const Value* v = state.find(kPushTokenKey))
    if (!v->isData()) return bad(kPushTokenKey, "data");
  // networkState() dereferences ParseNetworkState's result, so only the three names from
  // NetworkStateName may get through.
  if (const Value* v = state.find(kNetworkKey))
    if (!v->isString() || !ParseNetworkState(v->asString()))
      return bad(kNetworkKey, "\"wifi\", \"cellular\" or \"off\"");
  if (const Value* v = state.find(kBadgesKey)) {
    const Dictionary* d = v->dictionaryIf();
    if (!d) return bad(kBadgesKey, "a dictionary of integers");
    for (const auto& [id, n] : *d)
      if (!n.isInteger()) return bad(kBadgesKey, "a dictionary of integers");
  }
  if (const Value* v = state.find(kPushPermissionsKey)) {
    const Dictionary* d = v->dictionaryIf();
    if (!d) return bad(kPushPermissionsKey, "a dictionary of booleans");
    for (const auto& [id, b] : *d)
      if (!b.isBoolean()) return bad(kPushPermissionsKey, "a dictionary of booleans");
  }
  return Status::OK();
}

// Leading run of decimal digits as a number (0 when there is none).
int64_t LeadingNumber(std::string_view text, size_t& pos) {
  int64_t n = 0;
  while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
    // Once n reaches (INT64_MAX - 9) / 10, later digits are still consumed but no longer added, so
    // very long numbers stop growing there.
    if (n < (INT64_MAX - 9) / 10) n = n * 10 + (text[pos] - '0');
    ++pos;
  }
  return n;
}

}  // namespace

const char* NetworkStateName(NetworkState state) {
  switch (state) {
    case NetworkState::kWifi: return "wifi";
    case NetworkState::kCellular: return "cellular";
    case NetworkState::kOff: return "off";
  }
  // Reached only for a value outside the three enumerators.
  return "off";
}

std::optional<NetworkState> ParseNetworkState(std::string_view text) {
  if (text == "wifi") return NetworkState::kWifi;
  if (text == "cellular") return NetworkState::kCellular;
  if (text == "off") return NetworkState::kOff;
  return std::nullopt;
}

int CompareVersions(std::string_view a, std::string_view b) {
  size_t i = 0, j = 0;
  // Loops until both texts are used up. A text that ends early reads 0 for each further component,
  // so for "8" against "8.0" the second round compares 0 with 0 and returns 0.
  while (i < a.size() || j < b.size()) {
    int64_t x = LeadingNumber(a, i);
    int64_t y = LeadingNumber(b, j);
    // For "7.0.1" against "7.1": 7 equals 7, then 0 against 1 returns -1. Non-digit characters
    // inside a component are skipped, so "7a.2" reads as 7 then 2.
    if (x != y) return x < y ? -1 : 1;
    // Skip to the next component (anything up to and including a dot).
    while (i < a.size() && a[i] != '.') ++i;
    while (j < b.size() && b[j] != '.') ++j;
    // Steps past the dot itself, so the next LeadingNumber starts on the next component's digits.
    if (i < a.size()) ++i;
    if (j < b.size()) ++j;
  }
  return 0;
}

float VersionFloatValue(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  // start includes the sign, so strtof sees "-7.5" and not "7.5".
  size_t start = pos;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  size_t digits = 0;
  while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos, ++digits;
  // Accepts at most one dot, so "7.0.1" stops before the second dot and strtof reads "7.0". ".5"
  // also counts, since its fraction digit makes digits non-zero.
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) ++pos, ++digits;
  }
  // A sign or dot with no digits at all, e.g. "-" or ".", gives 0 without calling strtof.
  if (digits == 0) return 0.0f;
  std::string number(text.substr(start, pos - start));
  return std::strtof(number.c_str(), nullptr);
}

int64_t VersionIntegerValue(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
  // "-3" gives -3 and "+3" gives 3. A sign with no digits after it gives 0.
  bool negative = pos < text.size() && text[pos] == '-';
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) ++pos;
  int64_t n = LeadingNumber(text, pos);
  return negative ? -n : n;
}

bool IsValidVersion(std::string_view text) {
  // Limits the length to 32 characters. The loop accepts a dot only right after a digit and ends
  // needing a digit, so "8.0" passes while ".8", "8." and "8..0" fail.
  if (text.empty() || text.size() > 32) return false;
  bool digit = false;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digit = true;
    } else if (c == '.' && digit) {
      digit = false;
    } else {
      return false;
    }
  }
  return digit;
}

Device::Device(std::filesystem::path directory, bool temporary)
    : directory_(std::move(directory)), temporary_(temporary) {}

Device::~Device() {
  // Only temporary devices remove their directory, and only when keepDirectory was not called.
  // Removal errors go into ec and are ignored, so the destructor never throws.
  if (temporary_ && !keep_) {
    std::error_code ec;
    std::filesystem::remove_all(directory_, ec);
  }
}

Result<std::shared_ptr<Device>> Device::Open(const std::filesystem::path& directory) {
  if (directory.empty())
    return Error::WithMessage(kCocoaErrorDomain, kFileWriteUnknownError,
                              "the device directory name is empty");
  if (auto made = CreateDirectories(directory); !made.ok()) return made.error();
  // Stored as an absolute path, so a later change of working directory does not move the device's
  // files.
  std::shared_ptr<Device> device(new Device(std::filesystem::absolute(directory), false));
  if (auto loaded = device->load(); !loaded.ok()) return loaded.error();
  return device;
}

Result<std::shared_ptr<Device>> Device::CreateTemporary() {
  std::error_code ec;
  auto base = std::filesystem::temp_directory_path(ec);
  // Falls back to /tmp when the platform reports no temporary directory.
  if (ec) base = "/tmp";
  std::string pattern = (base / "orvik-device-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in pattern itself, so pattern then holds the real directory name
  // used for the device.
  if (!::mkdtemp(pattern.data()))
    return Error::WithMessage(kCocoaErrorDomain, kFileWriteUnknownError,
                              "cannot create a temporary device directory in " + base.string());
  std::shared_ptr<Device> device(new Device(pattern, true));
  if (auto loaded = device->load(); !loaded.ok()) return loaded.error();
  return device;
}

Status Device::load() {
  auto file = directory_ / kStateFile;
  auto bytes = ReadFileContents(file);
  Dictionary state;
  bool fresh = false;
  if (bytes) {
    auto plist = ReadPropertyList(*bytes);
    if (!plist)
      return StateError(file.string() + " is not a property list (" +
                        plist.error().localizedDescription() + ")");
    if (!plist->isDictionary()) return StateError(file.string() + " does not hold a dictionary");
    state = plist->asDictionary();
    if (auto valid = ValidateState(state, file); !valid.ok()) return valid;
  } else if (bytes.error().code() == kFileReadNoSuchFileError) {
    fresh = true;
  } else {
    return bytes.error();
  }
  // Defaults added here for an existing file stay in memory only. They reach disk with the next
  // setter, or at once when the file was missing.
  if (!state.contains(kSystemVersionKey)) state.set(kSystemVersionKey, Value(kDefaultSystemVersion));
  if (!state.contains(kScreenKey)) state.set(kScreenKey, Value(ScreenDictionary(Screen{})));
  if (!state.contains(kModelKey)) state.set(kModelKey, Value(kDefaultModel));
  if (!state.contains(kNetworkKey)) state.set(kNetworkKey, Value("wifi"));
  // A process killed while replacing a file leaves its copy aside; nobody
  // will rename it any more.
  for (const auto& folder : {directory_, pasteboardDirectory()}) {
    for (const auto& file : RemoveStaleTemporaryFiles(folder)) {
      Log("device: removed " + file.string() + ", left by an interrupted write");
    }
  }
  std::lock_guard lock(mu_);
  if (fresh) {
    // Only a new device writes the file here. If that write fails, state_ stays empty and no
    // system apps are added.
    if (auto saved = saveLocked(state); !saved.ok()) return saved;
  }
  state_ = std::move(state);
  // Runs once per device with mu_ held. This puts the browser and store first in apps_, so
  // appForURLScheme sends http and https to the browser even when a later app also declares them.
  installSystemApps();
  return Status::OK();
}

Status Device::saveLocked(const Dictionary& state) const {
  // XML so that a person can read and edit a device's settings.
  auto bytes = WritePropertyList(Value(state), PropertyListFormat::kXML);
  if (!bytes) return bytes.error();
  return WriteFileAtomically(directory_ / kStateFile, *bytes);
}

// change runs while mu_ is held, so it must not call any Device method that locks mu_: std::mutex
// is not recursive and would deadlock. If the write fails, state_ keeps its old contents.
Status Device::updateState(const std::function<void(Dictionary&)>& change) {
  std::lock_guard lock(mu_);
  Dictionary next = state_;
  change(next);
  if (auto saved = saveLocked(next); !saved.ok()) return saved;
  state_ = std::move(next);
  return Status::OK();
}

void Device::installSystemApps() {
  // The browser and the store take the web and store links that apps open.
  struct SystemApp {
    const char* id;
    const char* name;
    std::vector<const char*> schemes;
  };
  const SystemApp systemApps[] = {
      {kShellBundleIdentifier, "Safari", {"http", "https"}},
      {"com.apple.AppStore", "App Store", {"itms", "itms-apps", "itms-appss"}},
  };
  for (const auto& app : systemApps) {
    Array schemes;
    for (const char* s : app.schemes) schemes.emplace_back(s);
    Dictionary info{{kCFBundleIdentifierKey, Value(app.id)},
                    {kCFBundleDisplayNameKey, Value(app.name)},
                    {kCFBundleURLTypesKey,
                     Value(Array{Value(Dictionary{{kCFBundleURLSchemesKey, Value(schemes)}})})}};
    // Each dictionary has a text CFBundleIdentifier, the one failure condition bundle.h names for
    // FromInfoDictionary, so the result is dereferenced directly.
    apps_.push_back(std::make_shared<InstalledApp>(*Bundle::FromInfoDictionary(std::move(info))));
  }
}

std::shared_ptr<AppContext> Device::hostContext() const {
  std::lock_guard lock(mu_);
  // Made on first call with an empty Application pointer, then the same context is returned to
  // every later caller.
  if (!hostContext_) hostContext_ = std::make_shared<AppContext>(std::weak_ptr<Application>());
  return hostContext_;
}

std::shared_ptr<Device> Device::current() {
  std::lock_guard lock(CurrentMutex());
  return CurrentDevice();
}

void Device::setCurrent(std::shared_ptr<Device> device) {
  // Declared outside the block so it outlives the lock guard. The old device's destructor, which
  // may remove its temporary directory, then runs after CurrentMutex is unlocked.
  std::shared_ptr<Device> previous;
  {
    std::lock_guard lock(CurrentMutex());
    previous = std::exchange(CurrentDevice(), std::move(device));
  }
  // `previous` may be the last reference: let it go outside the lock.
}

std::filesystem::path Device::appDataDirectory(const std::string& bundleIdentifier) const {
  return directory_ / "apps" / bundleIdentifier;
}

void Device::keepDirectory() {
  std::lock_guard lock(mu_);
  keep_ = true;
}

std::string Device::systemVersion() const {
  std::lock_guard lock(mu_);
  return state_.get(kSystemVersionKey).asString();
}

Status Device::setSystemVersion(const std::string& version) {
  if (!IsValidVersion(version))
    return Error::WithMessage(kCocoaErrorDomain, kFileWriteUnknownError,
                              "\"" + version + "\" is not a system version (expected e.g. 8.0)");
  return updateState([&](Dictionary& s) { s.set(kSystemVersionKey, Value(version)); });
}

Screen Device::screen() const {
  std::lock_guard lock(mu_);
  const Value& v = state_.get(kScreenKey);
  // The dereferences rely on three things: ValidateState on load, the Screen{} default, and
  // setScreen's check. Together they keep all three fields positive numbers.
  return Screen{*v["width"].toReal(), *v["height"].toReal(), *v["scale"].toReal()};
}

Status Device::setScreen(Screen screen) {
  for (double d : {screen.width, screen.height, screen.scale})
    if (!std::isfinite(d) || d <= 0)
      return Error::WithMessage(kCocoaErrorDomain, kFileWriteUnknownError,
                                "screen width, height and scale must be positive");
  return updateState([&](Dictionary& s) { s.set(kScreenKey, Value(ScreenDictionary(screen))); });
}

std::string Device::model() const {
  std::lock_guard lock(mu_);
  return state_.get(kModelKey).asString();
}

Status Device::setModel(const std::string& model) {
  return updateState([&](Dictionary& s) { s.set(kModelKey, Value(model)); });
}

std::optional<Data> Device::pushToken() const {
  std::lock_guard lock(mu_);
  if (const auto* d = state_.get(kPushTokenKey).dataIf()) return *d;
  return std::nullopt;
}

Status Device::setPushToken(std::optional<Data> token) {
  return updateState([&](Dictionary& s) {
    if (token)
      s.set(kPushTokenKey, Value(*token));
    else
      s.erase(kPushTokenKey);
  });
}

Result<Data> Device::pushTokenCreatingIfNeeded() {
  std::optional<Data> made;
  auto status = updateState([&](Dictionary& s) {
    // An empty stored token counts as missing and is replaced. Either way updateState rewrites
    // device.plist.
    if (const auto* d = s.get(kPushTokenKey).dataIf(); d && !d->empty()) {
      made = *d;
      return;
    }
    made = RandomBytes(kPushTokenLength);
    s.set(kPushTokenKey, Value(*made));
  });
  if (!status.ok()) return status.error();
  return *made;
}

std::optional<bool> Device::pushPermission(const std::string& bundleIdentifier) const {
  std::lock_guard lock(mu_);
  // Returns absent both when the app has no entry and when its entry is not a boolean.
  const Value& v = state_.get(kPushPermissionsKey)[bundleIdentifier];
  if (!v.isBoolean()) return std::nullopt;
  return v.asBoolean();
}

Status Device::setPushPermission(const std::string& bundleIdentifier, bool granted) {
  return updateState([&](Dictionary& s) {
    Value& answers = s[kPushPermissionsKey];
    // Replaces a missing or non-dictionary entry with an empty dictionary before adding the
    // answer.
    if (!answers.isDictionary()) answers = Value(Dictionary{});
    answers.asDictionary().set(bundleIdentifier, Value(granted));
  });
}

NetworkState Device::networkState() const {
  std::lock_guard lock(mu_);
  return *ParseNetworkState(state_.get(kNetworkKey).asString());
}

Status Device::setNetworkState(NetworkState state) {
  bool changed = false;
  auto status = updateState([&](Dictionary& s) {
    // Compares the stored name before overwriting it. Setting wifi when it is already wifi still
    // writes the file but posts nothing.
    changed = s.get(kNetworkKey).asString() != NetworkStateName(state);
    s.set(kNetworkKey, Value(NetworkStateName(state)));
  });
  if (!status.ok()) return status;
  // Posted only after updateState has returned and released mu_, so observers may call back into
  // the device. A failed write posts nothing.
  if (changed)
    NotificationCenter::defaultCenter().post(kDeviceNetworkDidChangeNotification, this,
                                             Dictionary{{"network", Value(NetworkStateName(state))}});
  return status;
}

int64_t Device::iconBadgeNumber(const std::string& bundleIdentifier) const {
  std::lock_guard lock(mu_);
  // Absent or non-integer entries read as 0.
  return state_.get(kBadgesKey)[bundleIdentifier].toInteger().value_or(0);
}

Status Device::setIconBadgeNumber(const std::string& bundleIdentifier, int64_t number) {
  return updateState([&](Dictionary& s) {
    Value& badges = s[kBadgesKey];
    if (!badges.isDictionary()) badges = Value(Dictionary{});
    badges.asDictionary().set(bundleIdentifier, Value(number));
  });
}

Result<std::shared_ptr<InstalledApp>> Device::installApp(const std::filesystem::path& bundleDirectory) {
  auto bundle = Bundle::Load(bundleDirectory);
  if (!bundle) return bundle.error();
  return install(std::move(*bundle));
}

Result<std::shared_ptr<InstalledApp>> Device::installApp(Dictionary infoDictionary) {
  auto bundle = Bundle::FromInfoDictionary(std::move(infoDictionary));
  if (!bundle) return bundle.error();
  return install(std::move(*bundle));
}

Result<std::shared_ptr<InstalledApp>> Device::install(std::shared_ptr<Bundle> bundle) {
  std::lock_guard lock(mu_);
  // Matching by identifier keeps one InstalledApp per identifier. A reinstall swaps only the
  // bundle, so callers holding the old shared_ptr see the update. This also applies to the two
  // system apps.
  for (const auto& app : apps_) {
    if (app->bundleIdentifier() == bundle->bundleIdentifier()) {
      app->replaceBundle(std::move(bundle));
      return app;
    }
  }
  apps_.push_back(std::make_shared<InstalledApp>(std::move(bundle)));
  return apps_.back();
}

bool Device::uninstallApp(const std::string& bundleIdentifier) {
  std::lock_guard lock(mu_);
  for (auto it = apps_.begin(); it != apps_.end(); ++it) {
    if ((*it)->bundleIdentifier() == bundleIdentifier) {
      // Removes the first match only. install keeps identifiers unique, so no other entry can
      // share this identifier.
      apps_.erase(it);
      return true;
    }
  }
  return false;
}

std::shared_ptr<InstalledApp> Device::app(const std::string& bundleIdentifier) const {
  std::lock_guard lock(mu_);
  for (const auto& app : apps_)
    if (app->bundleIdentifier() == bundleIdentifier) return app;
  return nullptr;
}

std::vector<std::shared_ptr<InstalledApp>> Device::apps() const {
  std::lock_guard lock(mu_);
  // Returns a copy made under the lock, so callers can iterate it while other threads install or
  // uninstall apps.
  return apps_;
}

std::shared_ptr<InstalledApp> Device::appForURLScheme(std::string_view scheme) const {
  std::lock_guard lock(mu_);
  for (const auto& app : apps_)
    if (app->declaresURLScheme(scheme)) return app;
  return nullptr;
}

bool Device::canOpenURL(std::string_view url) const {
  auto parsed = URL::Parse(url);
  // A text that does not parse, or a URL without a scheme, reads as false, the same as when no app
  // declares the scheme.
  return parsed && parsed->scheme() && appForURLScheme(*parsed->scheme()) != nullptr;
}

bool Device::openURL(std::string_view url, const std::string& fromBundleIdentifier) {
  auto parsed = URL::Parse(url);
  std::shared_ptr<InstalledApp> target;
  if (parsed && parsed->scheme()) target = appForURLScheme(*parsed->scheme());
  // The URL is traced in its redacted form, and "to" is null when no app takes it.
  Trace::shared().emit(
      "open-url", Dictionary{{"url", Value(RedactURLForTrace(url))},
                             {"from", Value(fromBundleIdentifier)},
                             {"to", target ? Value(target->bundleIdentifier()) : Value()},
                             {"result", Value(target != nullptr)}});
  if (!target) return false;
  // A weak reference means an app uninstalled before the posted task runs gets nothing. openURL
  // has already returned true in that case.
  std::weak_ptr<InstalledApp> weak = target;
  RunLoop::main().post([weak, text = std::string(url), from = fromBundleIdentifier] {
    if (auto app = weak.lock()) app->deliver(text, from);
  });
  return true;
}

}  // namespace platform
