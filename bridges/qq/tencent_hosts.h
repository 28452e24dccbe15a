// Where the Tencent services live. The code always calls them by these
// names; a run or a test reaches its own loopback stand-ins through the
// simulated network's host routes (platform/net/host_routes.h), never by
// changing an address here.
#ifndef ORVIK_BRIDGES_QQ_TENCENT_HOSTS_H_
#define ORVIK_BRIDGES_QQ_TENCENT_HOSTS_H_

namespace orvik::qq {

// The main web host: the web login's default redirect and the host whose
// reachability stands for "the network is there".
inline constexpr const char* kTencentMainWebHost = "www.qq.com";
// The open-mobile web endpoint: web share pages, the login page, open id
// and session checks.
inline constexpr const char* kTencentOpenMobileHost = "openmobile.qq.com";
inline constexpr const char* kTencentOpenMobileEndpoint = "https://openmobile.qq.com";
// The host web pages use when they return to the app
// ("tencent<appid>://qzs.qq.com/...").
inline constexpr const char* kTencentWebAuthorizationHost = "qzs.qq.com";
// The Tencent Connect configuration endpoint (plain HTTP, as the service
// has it).
inline constexpr const char* kTencentConnectConfigHost = "cgi.connect.qq.com";
inline constexpr const char* kTencentConnectConfigEndpoint = "http://cgi.connect.qq.com";
// The QQ presence service.
inline constexpr const char* kTencentPresenceHost = "webpresence.qq.com";
inline constexpr const char* kTencentPresenceEndpoint = "http://webpresence.qq.com";
// QQ's page in the app store.
inline constexpr const char* kQQInstallURL = "https://itunes.apple.com/cn/app/id444934666";

}  // namespace orvik::qq

#endif  // ORVIK_BRIDGES_QQ_TENCENT_HOSTS_H_
