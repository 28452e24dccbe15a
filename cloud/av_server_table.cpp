/*
 * Keeps the server origin of each module and a default origin for the running app, behind one
 * mutex. moduleServer() builds a base from originFor() and the API version.
 */
#include "cloud/av_server_table.h"

#include "platform/device/app_context.h"

namespace orvik {

std::shared_ptr<AVServerTable> AVServerTable::current() {
  return platform::AppContext::Current()->get<AVServerTable>();
}

void AVServerTable::setModuleServers(std::map<std::string, std::string> servers) {
  std::lock_guard lock(mu_);
  moduleServers_ = std::move(servers);
}

std::map<std::string, std::string> AVServerTable::moduleServers() const {
  std::lock_guard lock(mu_);
  return moduleServers_;
}

std::string AVServerTable::originFor(const std::string& name) const {
  std::lock_guard lock(mu_);
  auto it = moduleServers_.find(name);
  // A module mapped to an empty string counts as having no origin.
  if (it != moduleServers_.end() && !it->second.empty()) return it->second;
  return defaultServer_;
}

std::string AVServerTable::moduleServer(const std::string& name) const {
  // originFor() takes the lock itself, so this method must not hold it. The origins "h" and "h/"
  // both give "h/1.1".
  std::string origin = originFor(name);
  return origin + (origin.ends_with("/") ? "" : "/") + kAPIVersion;
}

std::string AVServerTable::defaultServer() const {
  std::lock_guard lock(mu_);
  return defaultServer_;
}

void AVServerTable::setDefaultServer(std::string origin) {
  std::lock_guard lock(mu_);
  defaultServer_ = std::move(origin);
}

}  // namespace orvik
