/*
 * Keeps a device's table of host routes, keyed by lower-cased host and port, and turns a URL into
 * a libcurl connect-to string plus the authority file to trust. The setters and routeFor share the
 * table and the device-wide authority under one mutex, so routes may change while loads on other
 * threads look them up.
 */
#include "platform/net/host_routes.h"

#include "platform/device/app_context.h"
#include "platform/device/device.h"
#include "platform/foundation/text.h"
#include "platform/foundation/url.h"

namespace platform {

std::shared_ptr<HostRoutes> HostRoutes::ofDevice(Device& device) {
  return device.hostContext()->get<HostRoutes>();
}

std::shared_ptr<HostRoutes> HostRoutes::current() {
  auto device = Device::current();
  // Null when no device is current, so callers must check before use.
  return device ? ofDevice(*device) : nullptr;
}

void HostRoutes::addRoute(std::string_view host, int port, int loopbackPort,
                          std::optional<std::filesystem::path> trustedCAFile) {
  std::lock_guard lock(mu_);
  // Lower-casing the key is what makes lookup ignore case; assigning replaces any earlier route
  // for the same host and port.
  routes_[{ToLower(host), port}] = Target{loopbackPort, std::move(trustedCAFile)};
}

void HostRoutes::removeRoute(std::string_view host, int port) {
  std::lock_guard lock(mu_);
  routes_.erase({ToLower(host), port});
}

void HostRoutes::removeAllRoutes() {
  std::lock_guard lock(mu_);
  routes_.clear();
}

void HostRoutes::setTrustedCertificateAuthority(std::optional<std::filesystem::path> pemFile) {
  std::lock_guard lock(mu_);
  trustedCAFile_ = std::move(pemFile);
}

std::optional<HostRoutes::Route> HostRoutes::routeFor(std::string_view url) const {
  auto parsed = URL::Parse(url);
  if (!parsed || !parsed->host() || !parsed->scheme()) return std::nullopt;
  const std::string scheme = ToLower(*parsed->scheme());
  const int port = parsed->port().value_or(scheme == "https" ? 443 : 80);
  const std::string host = ToLower(*parsed->host());
  std::lock_guard lock(mu_);
  auto it = routes_.find({host, port});
  if (it == routes_.end()) return std::nullopt;
  const Target& target = it->second;
  return Route{host + ":" + std::to_string(port) + ":127.0.0.1:" +
                   std::to_string(target.loopbackPort),
               target.trustedCAFile ? target.trustedCAFile : trustedCAFile_};
}

}  // namespace platform
