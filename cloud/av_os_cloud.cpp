/*
 * Holds the static setup calls of the cloud client. The app id and key go to the shared PaaS
 * client, and module origins come from the server table. The client's base URL, when set, takes
 * the default server's place. Host discovery first applies the selection cached on disk. It then
 * asks the server for its host list asynchronously, stores a new list with one randomly picked
 * entry, and points every module at that entry. The verbose policy lives in a per-app-context
 * Settings guarded by its own lock. The SMS calls post to the backend and report only success or
 * failure.
 */
#include "cloud/av_os_cloud.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

#include "cloud/av_file_upload_engine.h"
#include "cloud/av_logger.h"
#include "cloud/av_paas_client.h"
#include "cloud/av_persistence_utils.h"
#include "cloud/av_server_table.h"
#include "cloud/av_statistics_start.h"
#include "cloud/av_utils.h"
#include "platform/device/app_context.h"
#include "platform/device/application.h"
#include "platform/foundation/text.h"
#include "platform/foundation/url.h"

namespace orvik {

namespace {

// The modules that host discovery points at one chosen host.
const char* const kModules[] = {"data", "push", "analytics", "cloudcode", "feedback"};

// The facade's own settings for one app process (the servers live in the
// server table).
struct Settings {
  std::mutex mu;
  int verbosePolicy = 0;  // guarded by mu
};

// One Settings object per app context, so each app process keeps its own verbose policy.
std::shared_ptr<Settings> AppSettings() { return platform::AppContext::Current()->get<Settings>(); }

void MapAllModulesTo(const std::string& host) {
  std::map<std::string, std::string> servers;
  // Passes a map holding only these modules, each set to the same host.
  for (const char* m : kModules) servers[m] = host;
  AVOSCloud::setModuleServers(servers);
}

// Same length, and the union as sets has that length too.
bool SameHostLists(const platform::Array& a, const platform::Array& b) {
  // Compares entries by their debug text, ignoring order. For example, [x, y] and [y, x] give a
  // union of 2, equal to the size, so they match. [x, y] against [x, z] gives 3, so they differ.
  if (a.size() != b.size()) return false;
  std::set<std::string> all;
  for (const auto& v : a) all.insert(v.debugString());
  for (const auto& v : b) all.insert(v.debugString());
  return all.size() == a.size();
}

AVIdResultBlock BooleanBlock(AVOSCloud::BooleanResultBlock callback) {
  // The result value is dropped; only the error decides the boolean the callback gets.
  return [callback](const platform::Value&, const std::optional<platform::Error>& error) {
    AVUtils::callBooleanResultBlock_error(callback, error);
  };
}

}  // namespace

void AVOSCloud::setApplicationId_clientKey(const std::string& applicationId,
                                           const std::string& clientKey) {
  auto client = AVPaasClient::sharedInstance();
  client->setApplicationId(applicationId);
  client->setClientKey(clientKey);
  // Policy 0 prints a banner with the app id and a line of 58 dashes. The client key is never
  // printed.
  if (verbosePolicy() == 0) {
    std::printf("AVOS Cloud SDK (orvik) starting\nappid: %s\n%s\n", applicationId.c_str(),
                std::string(58, '-').c_str());
  }
  // The cached host is applied first, so requests made before the server's answer arrives already
  // use it. The server lookup is asynchronous and may replace it later.
  fetchServieHostFromCache();
  fetchServiceHostFromServer();
  checkStatisticsConfig();
}

void AVOSCloud::checkStatisticsConfig() {
  // Without a running application nothing starts. An empty hook means the program has no
  // analytics.
  if (!platform::Application::shared()) return;
  if (auto start = AVStatisticsStart::get()) start();
}

std::string AVOSCloud::getApplicationId() { return AVPaasClient::sharedInstance()->applicationId(); }

std::string AVOSCloud::getClientKey() { return AVPaasClient::sharedInstance()->clientKey(); }

void AVOSCloud::setModuleServers(const std::map<std::string, std::string>& servers) {
  AVServerTable::current()->setModuleServers(servers);
}

std::map<std::string, std::string> AVOSCloud::moduleServers() {
  return AVServerTable::current()->moduleServers();
}

std::string AVOSCloud::getModuleServer(const std::string& name) {
  auto servers = AVServerTable::current()->moduleServers();
  auto it = servers.find(name);
  std::string origin = it != servers.end() ? it->second : std::string();
  // A module missing from the map, or mapped to an empty string, falls back to the default server.
  if (origin.empty()) origin = getDefaultServer();
  // Adds a slash only when the origin lacks one. An origin "h" becomes "h/" plus the version, and
  // "h/" gets no second slash.
  return origin + (platform::EndsWith(origin, "/") ? "" : "/") + AVServerTable::kAPIVersion;
}

std::string AVOSCloud::getDefaultServer() {
  // A base URL set on the client overrides the server table's default.
  if (auto base = AVPaasClient::sharedInstance()->baseURL()) return *base;
  return AVServerTable::current()->defaultServer();
}

void AVOSCloud::setDefaultServer(const std::string& origin) {
  AVServerTable::current()->setDefaultServer(origin);
}

void AVOSCloud::setVerbosePolicy(int policy) {
  auto settings = AppSettings();
  std::lock_guard lock(settings->mu);
  settings->verbosePolicy = policy;
}

int AVOSCloud::verbosePolicy() {
  auto settings = AppSettings();
  std::lock_guard lock(settings->mu);
  return settings->verbosePolicy;
}

void AVOSCloud::setLastModifyEnabled(bool enabled) {
  AVPaasClient::sharedInstance()->setIsLastModifyEnabled(enabled);
}
bool AVOSCloud::getLastModifyEnabled() { return AVPaasClient::sharedInstance()->isLastModifyEnabled(); }
void AVOSCloud::clearLastModifyCache() { AVPaasClient::sharedInstance()->clearLastModifyCache(); }

void AVOSCloud::useAVCloud() {
  auto client = AVPaasClient::sharedInstance();
  // Switches to staging only when the variable exists, whatever its value. Otherwise the base URL
  // is left as it is.
  if (std::getenv(kStagingVariable) != nullptr) client->setBaseURL(std::string(kStagingServer));
  // Dropping the HTTP client makes the next request build a new one against the current base URL.
  client->clearClientImpl();
  setStorageType(0);
}

void AVOSCloud::useAVCloudUS() {
  auto client = AVPaasClient::sharedInstance();
  client->setBaseURL(std::string(kUSServer));
  client->clearClientImpl();
  setStorageType(2);
}

void AVOSCloud::useAVCloudCN() {
  // Unlike the US switch, this one leaves the client's base URL untouched and only forces a
  // rebuild.
  AVPaasClient::sharedInstance()->clearClientImpl();
  setStorageType(0);
}

void AVOSCloud::setStorageType(uint32_t type) {
  // Calls through the upload engine's hook, which is empty when the engine is absent.
  if (auto set = AVFileUploadEngine::setStorageType()) set(type);
}

double AVOSCloud::networkTimeoutInterval() { return AVPaasClient::sharedInstance()->timeoutInterval(); }
void AVOSCloud::setNetworkTimeoutInterval(double seconds) {
  AVPaasClient::sharedInstance()->setTimeoutInterval(seconds);
}
void AVOSCloud::setLogLevel(int level) { AVLogger::setLogLevel(level); }
int AVOSCloud::logLevel() { return AVLogger::logLevel(); }

void AVOSCloud::requestSmsCodeWithPhoneNumber_callback(const std::string& phoneNumber,
                                                       BooleanResultBlock callback) {
  // Sends no name and no operation, and a time to live of 0, so the body holds only the number.
  requestSmsCodeWithPhoneNumber_appName_operation_timeToLive_callback(phoneNumber, std::nullopt,
                                                                      std::nullopt, 0, callback);
}

void AVOSCloud::requestSmsCodeWithPhoneNumber_appName_operation_timeToLive_callback(
    const std::string& phoneNumber, const std::optional<std::string>& appName,
    const std::optional<std::string>& operation, unsigned timeToLive,
    BooleanResultBlock callback) {
  platform::Dictionary body{{"mobilePhoneNumber", phoneNumber}};
  if (appName) body.set("name", *appName);
  if (operation) body.set("op", *operation);
  // A time to live of 0 leaves the field out.
  if (timeToLive > 0) body.set("ttl", timeToLive);
  AVPaasClient::sharedInstance()->postObject_withParameters_block("requestSmsCode", body,
                                                                  BooleanBlock(callback));
}

void AVOSCloud::requestSmsCodeWithPhoneNumber_templateName_variables_callback(
    const std::string& phoneNumber, const std::optional<std::string>& templateName,
    const platform::Dictionary& variables, BooleanResultBlock callback) {
  platform::Dictionary body{{"mobilePhoneNumber", phoneNumber}};
  if (templateName) body.set("template", *templateName);
  // Template variables go into the body at the top level, beside the phone number.
  for (const auto& [k, v] : variables) body.set(k, v);
  AVPaasClient::sharedInstance()->postObject_withParameters_block("requestSmsCode", body,
                                                                  BooleanBlock(callback));
}

void AVOSCloud::verifySmsCode_callback(const std::string& code, BooleanResultBlock callback) {
  // The code is escaped down to unreserved characters, so a slash or question mark in it cannot
  // change the request path. The request carries no body.
  AVPaasClient::sharedInstance()->postObject_withParameters_block(
      "verifySmsCode/" + platform::PercentEscapeAllowing(code, platform::kUnreservedCharacters), platform::Value(),
      BooleanBlock(callback));
}

void AVOSCloud::fetchServieHostFromCache() {
  auto path = AVPersistenceUtils::appSelectedHostPath();
  // No cache path, or an empty or non-array file, leaves the module servers as they are. Only the
  // first stored host is used.
  if (!path) return;
  auto selected = AVPersistenceUtils::getJSONFromPath(*path);
  if (const auto* list = selected.arrayIf(); list && !list->empty()) {
    if (auto host = (*list)[0].toString(); host && !host->empty()) MapAllModulesTo(*host);
  }
}

void AVOSCloud::fetchServiceHostFromServer() {
  // An absolute URL built on the default server, so it does not depend on any module mapping.
  std::string url = getDefaultServer() + "/1.1/appHosts";
  AVPaasClient::sharedInstance()->getObject_withParameters_block(
      url, platform::Value(),
      [](const platform::Value& json, const std::optional<platform::Error>& error) {
        // Failures and empty host lists change nothing; the cached selection stays in force.
        if (error) return;
        const auto* hosts = json["hosts"].arrayIf();
        if (!hosts || hosts->empty()) return;
        auto listPath = AVPersistenceUtils::appHostsListPath();
        auto selectedPath = AVPersistenceUtils::appSelectedHostPath();
        if (!listPath || !selectedPath) return;
        platform::Value stored = AVPersistenceUtils::getJSONFromPath(*listPath);
        // An unchanged list keeps the earlier selection, so a host is re-picked only when the
        // server's list changes.
        if (stored.isArray() && SameHostLists(stored.asArray(), *hosts)) return;
        // The process's pseudo-random generator, never seeded here.
        const platform::Value& pick = (*hosts)[static_cast<size_t>(std::rand()) % hosts->size()];
        auto host = pick.toString();
        if (!host || host->empty()) return;
        // The list is stored before the selection, and both are written before the modules switch.
        AVPersistenceUtils::saveJSON_toPath(*hosts, *listPath);
        AVPersistenceUtils::saveJSON_toPath(platform::Array{*host}, *selectedPath);
        MapAllModulesTo(*host);
      });
}

}  // namespace orvik
