// The Tencent web services the QQ bridge calls, answered on loopback so that
// a run never reaches the internet: the Connect policy configuration and the
// presence service (plain HTTP, as the services have it) and the open-mobile
// pages (web share and login, HTTPS).
//
// The bridge keeps calling the real host names; the device's host routes send
// those connections here, and the device trusts a throw-away authority made
// for this run only for the routed hosts, so TLS is still verified.
//
// Like the peers it shares no code with the bridge: what it reads of a
// request and what it answers is its own reading of the services.
#ifndef ORVIK_TOOLS_PEERS_TENCENT_WEB_SERVICES_H_
#define ORVIK_TOOLS_PEERS_TENCENT_WEB_SERVICES_H_

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/device/device.h"
#include "platform/foundation/error.h"
#include "platform/net/loopback_server.h"

namespace orvik::peers {

class TencentWebServices {
 public:
  // The hosts answered here, by the ports their addresses imply.
  static const std::vector<std::string>& PlainHosts();   // port 80
  static const std::vector<std::string>& SecureHosts();  // port 443

  // Serves the endpoints and routes the hosts of `device` to them. The
  // certificate and its key live in a private temporary folder that goes
  // with the services.
  static platform::Result<std::shared_ptr<TencentWebServices>> Start(
      const std::shared_ptr<platform::Device>& device);
  // Takes the routes and the trusted authority off the device, then stops.
  ~TencentWebServices();
  TencentWebServices(const TencentWebServices&) = delete;
  TencentWebServices& operator=(const TencentWebServices&) = delete;

  // "METHOD HOST PATH" of every request answered so far, in order.
  std::vector<std::string> requests() const;

  int plainPort() const { return plain_->port(); }
  int securePort() const { return secure_->port(); }

 private:
  TencentWebServices() = default;
  void addEndpoints(httplib::Server& server);
  void note(const httplib::Request& request);

  // Constant after Start.
  std::weak_ptr<platform::Device> device_;
  std::filesystem::path folder_;
  std::unique_ptr<platform::LoopbackServer> plain_;
  std::unique_ptr<platform::LoopbackServer> secure_;
  mutable std::mutex mu_;
  std::vector<std::string> requests_;  // guarded by mu_
};

}  // namespace orvik::peers

#endif  // ORVIK_TOOLS_PEERS_TENCENT_WEB_SERVICES_H_
