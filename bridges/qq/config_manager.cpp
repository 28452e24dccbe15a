/*
 * Keeps the SDK policy dictionary for one app context. It starts from Defaults(), and a readable
 * property list in the app's documents replaces it whole. fetchPolicy asks the config endpoint for
 * a new policy. applyAnswer maps the answer's keys onto policy keys, stamps the time and saves the
 * file atomically. mu_ guards policy_, appId_, file_ and request_. save copies them under the lock
 * and does the file work outside it. needsFetch compares the stamp and frequency with the device
 * clock.
 */
#include "bridges/qq/config_manager.h"

#include "bridges/qq/api_base.h"
#include "bridges/qq/tencent_hosts.h"
#include "bridges/qq/tencent_request.h"
#include "platform/device/app_context.h"
#include "platform/device/application.h"
#include "platform/device/atomic_file.h"
#include "platform/device/device.h"
#include "platform/foundation/property_list.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/trace.h"

namespace orvik::qq {

platform::Dictionary ConfigManager::Defaults() {
  return platform::Dictionary{
      {"DataReportEnable", platform::Value(true)},
      {"SafariEnable", platform::Value(true)},
      {"WebViewEnable", platform::Value(true)},
      {"ConfigTimeStamp", platform::Value(int64_t{0})},
      {"ConfigTimeFrequency", platform::Value(int64_t{24})},
      {"CommonSSo", platform::Value(int64_t{1})},
      {"CommonSSoQZoneVersion", platform::Value("3.5.0")},
      {"CommonSSOQZoneSchema", platform::Value("mqq")},
  };
}

std::shared_ptr<ConfigManager> ConfigManager::sharedInstance() {
  return platform::AppContext::Current()->get<ConfigManager>();
}

std::shared_ptr<ConfigManager> ConfigManager::CreateInContext(platform::AppContext& context) {
  auto manager = std::make_shared<ConfigManager>();
  manager->policy_ = Defaults();
  if (auto app = context.application()) {
    // The file path is set only when the context has an application; without one, the policy lives
    // in memory only and save does nothing.
    manager->file_ = app->directories().documents() / kFileName;
    // A missing or unreadable file is silent and keeps the defaults; only a file that reads but
    // does not parse as a dictionary is logged.
    if (auto bytes = platform::ReadFileContents(*manager->file_); bytes.ok()) {
      auto stored = platform::ReadPropertyList(*bytes);
      // A damaged file is left for the next fetch to replace; the defaults
      // hold until then.
      if (stored.ok() && stored->isDictionary()) {
        manager->policy_ = stored->asDictionary();
      } else {
        platform::Log("TCSdkConfig.plist cannot be read; using the default policy");
      }
    }
  }
  return manager;
}

void ConfigManager::setAppId(std::string appId) {
  std::lock_guard lock(mu_);
  appId_ = std::move(appId);
}

platform::Dictionary ConfigManager::policy() const {
  std::lock_guard lock(mu_);
  return policy_;
}

platform::Value ConfigManager::valueForKey(const std::string& key) const {
  std::lock_guard lock(mu_);
  return policy_.get(key);
}

bool ConfigManager::needsFetch() const {
  std::lock_guard lock(mu_);
  // The stamp is in seconds and the frequency in hours. With the defaults (stamp 0, frequency 24)
  // a fetch is due once the clock passes 86400.
  const double stamp = policy_.get("ConfigTimeStamp").toReal().value_or(0);
  const double hours = policy_.get("ConfigTimeFrequency").toReal().value_or(24);
  return platform::DeviceClock().now() - stamp > hours * 3600;
}

bool ConfigManager::applyAnswer(const platform::Value& answer) {
  if (!answer.isDictionary()) return false;
  const platform::Value& ret = answer["ret"];
  // Only a numeric, non-zero "ret" rejects the answer; a missing or non-numeric "ret" is accepted.
  if (!ret.isNull() && ret.isNumber() && ret.toReal().value_or(0) != 0) return false;
  bool copied = false;
  {
    std::lock_guard lock(mu_);
    auto copyNumber = [&](const char* from, const char* to) {
      const platform::Value& v = answer[from];
      // Each field is copied only if its type matches, so a wrongly typed server value leaves the
      // old policy entry in place.
      if (v.isNumber()) {
        policy_.set(to, v);
        copied = true;
      }
    };
    auto copyText = [&](const char* from, const char* to) {
      const platform::Value& v = answer[from];
      if (v.isString()) {
        policy_.set(to, v);
        copied = true;
      }
    };
    copyNumber("Common_ta_enable", "DataReportEnable");
    copyNumber("Common_frequency", "ConfigTimeFrequency");
    copyNumber("Common_SSO", "CommonSSo");
    copyText("Common_SSO_QzoneVersion", "CommonSSoQZoneVersion");
    copyText("Common_SSO_QZoneSchema", "CommonSSOQZoneSchema");
    // The stamp moves only when something was copied, so an answer with no known fields leaves a
    // fetch still due.
    if (copied) policy_.set("ConfigTimeStamp", static_cast<int64_t>(platform::DeviceClock().now()));
  }
  if (copied) save();
  return copied;
}

void ConfigManager::save() const {
  platform::Dictionary policy;
  std::optional<std::filesystem::path> file;
  {
    std::lock_guard lock(mu_);
    policy = policy_;
    file = file_;
  }
  // With no file path there is nothing to persist; a failed encoding is dropped silently, and a
  // failed write is logged.
  if (!file) return;
  auto bytes = platform::WritePropertyList(platform::Value(policy), platform::PropertyListFormat::kXML);
  if (!bytes.ok()) return;
  std::error_code ec;
  // Errors from creating the directory are ignored; the atomic write that follows reports any real
  // failure.
  std::filesystem::create_directories(file->parent_path(), ec);
  if (auto written = platform::WriteFileAtomically(*file, *bytes, 0600); !written.ok())
    platform::Log("TCSdkConfig.plist cannot be written: " + written.error().localizedDescription());
}

void ConfigManager::fetchPolicy(std::function<void(bool)> done) {
  std::string appId;
  {
    std::lock_guard lock(mu_);
    appId = appId_;
  }
  auto device = platform::Device::current();
  // These fields are fixed here ("sdkv" 1.3, "status_version" "6.0") rather than taken from
  // TencentSDKInfo.
  platform::Dictionary params{
      {"client_id", platform::Value(appId)},
      {"sdkv", platform::Value("1.3")},
      {"sdkp", platform::Value("i")},
      {"status_os", platform::Value(device ? device->systemVersion() : platform::Device::kDefaultSystemVersion)},
      {"status_version", platform::Value("6.0")},
  };
  std::weak_ptr<ConfigManager> weak;
  {
    // The context owns the manager; a fetch that outlives the app does nothing.
    weak = sharedInstance();
  }
  auto finish = [weak, done](const platform::Value* answer) {
    auto self = weak.lock();
    if (!self) return;
    if (answer) self->applyAnswer(*answer);
    // done is called after a success or a failure, with the stored DataReportEnable (true if
    // unset). It is not called if the manager is gone.
    if (done) done(self->valueForKey("DataReportEnable").toBool(true));
  };
  TencentRequestDelegate delegate;
  delegate.request_didLoad_dat = [finish](TencentRequest&, const platform::Value& answer,
                                          const platform::Data&) { finish(&answer); };
  delegate.request_didFailWithError = [finish](TencentRequest&, const platform::Error&) {
    finish(nullptr);
  };
  auto request = TencentRequest::getRequestWithParams_httpMethod_delegate_requestURL(
      std::move(params), "GET", std::move(delegate),
      std::string(kTencentConnectConfigEndpoint) + kPolicyPath);
  {
    std::lock_guard lock(mu_);
    // Keeping the request in request_ holds it while it runs; a later fetch replaces it.
    request_ = request;
  }
  request->connect();
}

}  // namespace orvik::qq
