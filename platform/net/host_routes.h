// The simulated network's own name service: a service host that the code
// calls by its real name ("openmobile.qq.com") can be routed to a loopback
// server for a run or a test, so that no address in a library changes for
// one. The routes belong to the device (they end with it), and so does the
// certificate authority the device trusts for routed hosts: TLS to a routed
// host is verified against that authority, never switched off.
//
// The curl loader applies a route as libcurl's connect-to: the request keeps
// its host name (Host header, TLS server name), only the connection goes to
// 127.0.0.1 and the loopback port.
#ifndef ORVIK_PLATFORM_NET_HOST_ROUTES_H_
#define ORVIK_PLATFORM_NET_HOST_ROUTES_H_

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class Device;

class HostRoutes {
 public:
  // Where one routed request connects, and what it trusts.
  struct Route {
    std::string connectTo;  // "HOST:PORT:127.0.0.1:LOOPBACK_PORT"
    std::optional<std::filesystem::path> trustedCAFile;
  };

  // The routes of `device`; null without a device. The one-argument-less form
  // uses Device::current().
  static std::shared_ptr<HostRoutes> ofDevice(Device& device);
  static std::shared_ptr<HostRoutes> current();

  // Connections to HOST:PORT (the port the URL implies: 80 for http, 443 for
  // https) go to 127.0.0.1:loopbackPort instead. Host names compare without
  // case. Replaces an earlier route of the same host and port. A route given
  // its own authority (`trustedCAFile`) trusts that one instead of the
  // device's, so that two sets of stand-ins, each with its own throw-away
  // authority, can be routed at once without trusting each other's.
  void addRoute(std::string_view host, int port, int loopbackPort,
                std::optional<std::filesystem::path> trustedCAFile = std::nullopt);
  void removeRoute(std::string_view host, int port);
  void removeAllRoutes();
  // The PEM file of the authority that signs the loopback servers'
  // certificates; the device trusts it for routed hosts only.
  void setTrustedCertificateAuthority(std::optional<std::filesystem::path> pemFile);

  // The route of a URL, absent when its host and port are not routed (or the
  // URL does not parse). Thread-safe.
  std::optional<Route> routeFor(std::string_view url) const;

 private:
  mutable std::mutex mu_;
  struct Target {
    int loopbackPort = 0;
    std::optional<std::filesystem::path> trustedCAFile;
  };
  std::map<std::pair<std::string, int>, Target> routes_;        // guarded by mu_
  std::optional<std::filesystem::path> trustedCAFile_;           // guarded by mu_
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_NET_HOST_ROUTES_H_
