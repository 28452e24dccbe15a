/*
 * Serves the web endpoints a client reaches over HTTP and HTTPS from two loopback servers that
 * share one set of handlers. Start writes a self-signed certificate for the secure hosts into a
 * fresh temporary folder and starts both servers. It then routes the plain hosts on port 80 and
 * the secure hosts on 443, and makes the device trust that certificate. The destructor undoes
 * these steps in reverse order. Each handler records the request's method, host and path before
 * answering, and the pages it returns are HTML with escaped text whose links lead back to the
 * app's own URL scheme.
 */
#include "tools/peers/tencent_web_services.h"

#include <openssl/rand.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>

#include "platform/foundation/url.h"
#include "platform/net/host_routes.h"
#include "platform/net/self_signed_certificate.h"

namespace orvik::peers {

namespace {

constexpr const char* kPolicyPath = "/qqconnectopen/openapi/policy_conf";
constexpr const char* kPresencePath = "/getonline";
constexpr const char* kLoginPath = "/oauth2.0/m_authorize";
// Where the share page sends the browser back to the app.
constexpr const char* kShareResultPath = "qzs.qq.com/open/mobile/sendstory/sdk_result.html";
// Ninety days, what the login service grants a mobile token.
constexpr const char* kTokenLifetime = "7776000";

platform::Error Failed(const std::string& message) {
  return platform::Error::WithMessage("peers.tencent", 1, message);
}

// The application ids Tencent hands out are decimal numbers; anything else
// would end up inside the scheme of a link back to the app.
bool IsAppId(const std::string& text) {
  // Between 1 and 20 ASCII digits: "12345" passes, while "", "12a" and "-1" do not.
  return !text.empty() && text.size() <= 20 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Escapes the five HTML-special characters, so the text stays literal whether it lands in element
// content or a quoted attribute.
std::string EscapeHTML(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

// Only unreserved characters pass unescaped. Everything else, including "{", "\"" and ":", is
// percent-escaped, so the JSON can sit inside a URL fragment.
std::string EscapeComponent(const std::string& text) {
  return platform::PercentEscapeAllowing(
      text, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~");
}

// Each random byte becomes two uppercase hex digits: 16 bytes give a 32-character string.
std::string RandomHex(size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  RAND_bytes(raw.data(), static_cast<int>(raw.size()));
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : raw) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

void Page(httplib::Response& res, const std::string& title, const std::string& body) {
  res.set_content("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + EscapeHTML(title) +
                      "</title></head>\n<body>\n" + body + "</body></html>\n",
                  "text/html; charset=utf-8");
}

// Every rejected parameter gets status 400 and the reason as an HTML page.
void Refuse(httplib::Response& res, const std::string& why) {
  res.status = 400;
  Page(res, "参数错误", "<p>" + EscapeHTML(why) + "</p>\n");
}

// Both the address and the text are HTML-escaped, so an "&" in a query string becomes "&amp;"
// inside the attribute.
std::string Link(const std::string& href, const std::string& text) {
  return "<p><a href=\"" + EscapeHTML(href) + "\">" + EscapeHTML(text) + "</a></p>\n";
}

// The account numbers of a presence query "Type=1&UIN:UIN:...": the raw
// query, as the service reads it, because the numbers are not key=value.
std::vector<std::string> PresenceAccounts(const std::string& target) {
  // The query is percent-decoded as a whole and must begin with "Type=1&". For example
  // "?Type=1&10001:10002:" gives ["10001", "10002"]; empty pieces between colons are skipped. Any
  // other form gives no accounts.
  std::vector<std::string> accounts;
  const size_t question = target.find('?');
  if (question == std::string::npos) return accounts;
  auto query = platform::PercentDecode(std::string_view(target).substr(question + 1));
  if (!query) return accounts;
  std::string_view rest = *query;
  const size_t amp = rest.find('&');
  if (rest.substr(0, amp) != "Type=1" || amp == std::string_view::npos) return accounts;
  rest = rest.substr(amp + 1);
  while (!rest.empty()) {
    const size_t colon = rest.find(':');
    std::string_view uin = rest.substr(0, colon);
    if (!uin.empty()) accounts.emplace_back(uin);
    if (colon == std::string_view::npos) break;
    rest = rest.substr(colon + 1);
  }
  return accounts;
}

}  // namespace

const std::vector<std::string>& TencentWebServices::PlainHosts() {
  static const std::vector<std::string> hosts = {"cgi.connect.qq.com", "webpresence.qq.com",
                                                 "www.qq.com"};
  return hosts;
}

const std::vector<std::string>& TencentWebServices::SecureHosts() {
  static const std::vector<std::string> hosts = {"openmobile.qq.com", "www.qq.com"};
  return hosts;
}

platform::Result<std::shared_ptr<TencentWebServices>> TencentWebServices::Start(
    const std::shared_ptr<platform::Device>& device) {
  if (!device) return Failed("the Tencent web services need a device");
  // An early return below drops the only shared_ptr, so the destructor stops any server already
  // made and removes the folder once it has been set.
  std::shared_ptr<TencentWebServices> services(new TencentWebServices());
  services->device_ = device;

  std::string pattern = (std::filesystem::temp_directory_path() / "orvik-tencent-XXXXXX").string();
  // mkdtemp replaces the X's in place, so the buffer ends up holding the folder's actual name.
  if (!mkdtemp(pattern.data())) return Failed("cannot make a folder for the Tencent certificate");
  services->folder_ = pattern;
  const auto cert = services->folder_ / "authority.pem";
  const auto key = services->folder_ / "key.pem";
  // The certificate is issued only for the secure hosts, and it is also the authority the device
  // is told to trust below.
  if (auto s = platform::WriteSelfSignedCertificate(cert, key, SecureHosts()); !s.ok())
    return s.error();

  services->plain_ = std::make_unique<platform::LoopbackServer>();
  services->secure_ = std::make_unique<platform::LoopbackServer>(
      platform::LoopbackServerOptions{.tlsCertFile = cert.string(), .tlsKeyFile = key.string()});
  // Both servers get identical handlers, so each path answers the same over HTTP and HTTPS. The
  // first server that fails to start ends Start with its error.
  for (auto* server : {services->plain_.get(), services->secure_.get()}) {
    services->addEndpoints(server->server());
    if (auto s = server->start(); !s.ok()) return s.error();
  }

  auto routes = platform::HostRoutes::ofDevice(*device);
  if (!routes) return Failed("the device has no host routes");
  for (const auto& host : PlainHosts()) routes->addRoute(host, 80, services->plain_->port());
  for (const auto& host : SecureHosts()) routes->addRoute(host, 443, services->secure_->port());
  routes->setTrustedCertificateAuthority(cert);
  return services;
}

// Routes and trust are removed first, while the servers are still running; then the servers stop
// and the certificate folder is deleted.
TencentWebServices::~TencentWebServices() {
  if (auto device = device_.lock()) {
    if (auto routes = platform::HostRoutes::ofDevice(*device)) {
      for (const auto& host : PlainHosts()) routes->removeRoute(host, 80);
      for (const auto& host : SecureHosts()) routes->removeRoute(host, 443);
      routes->setTrustedCertificateAuthority(std::nullopt);
    }
  }
  if (plain_) plain_->stop();
  if (secure_) secure_->stop();
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

std::vector<std::string> TencentWebServices::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

void TencentWebServices::note(const httplib::Request& request) {
  std::string host = request.get_header_value("Host");
  // Drops any ":port" from the Host header, so the same host is recorded the same way over either
  // port.
  host = host.substr(0, host.find(':'));
  std::lock_guard lock(mu_);
  requests_.push_back(request.method + " " + host + " " + request.path);
}

void TencentWebServices::addEndpoints(httplib::Server& server) {
  // Any client_id that is not a number gets ret -1 with status 200; a valid one gets a fixed
  // policy.
  server.Get(kPolicyPath, [this](const httplib::Request& req, httplib::Response& res) {
    note(req);
    if (!IsAppId(req.get_param_value("client_id"))) {
      res.set_content("{\"ret\":-1,\"msg\":\"client_id is missing or not a number\"}",
                      "application/json");
      return;
    }
    res.set_content("{\"ret\":0,\"Common_ta_enable\":1,\"Common_frequency\":24,\"Common_SSO\":1}",
                    "application/json");
  });

  // Nobody is online on the simulated network.
  server.Get(kPresencePath, [this](const httplib::Request& req, httplib::Response& res) {
    note(req);
    std::string body;
    const auto accounts = PresenceAccounts(req.target);
    // One "online[i]=0;" entry per account, in query order. No accounts gives an empty body.
    for (size_t i = 0; i < accounts.size(); ++i) body += "online[" + std::to_string(i) + "]=0;";
    res.set_content(body, "text/plain; charset=utf-8");
  });

  // The web share page: what would be sent, and the two ways back to the
  // app ("?#" then the result, as the page's script writes it).
  auto share = [this](const httplib::Request& req, httplib::Response& res) {
    note(req);
    const std::string appId = req.get_param_value("appId");
    // Checked before building the return link, because the app id becomes part of the link's
    // scheme.
    if (!IsAppId(appId)) return Refuse(res, "appId is missing or not a number");
    const std::string title = req.get_param_value("title");
    const std::string target = req.get_param_value("targeturl");
    if (title.empty() || target.empty()) return Refuse(res, "title and targeturl are required");
    // "?#" puts the result in the fragment. The "complete" link adds an escaped JSON response;
    // "cancel" adds only the result.
    const std::string back = "tencent" + appId + "://" + kShareResultPath + "?#action=shareToQQ";
    const std::string response = EscapeComponent("{\"ret\":0,\"msg\":\"ok\"}");
    Page(res, "分享到QQ",
         "<h1>" + EscapeHTML(title) + "</h1>\n<p>" + EscapeHTML(req.get_param_value("summary")) +
             "</p>\n<p>" + EscapeHTML(target) + "</p>\n<p>来自 " +
             EscapeHTML(req.get_param_value("site")) + "</p>\n" +
             Link(back + "&result=complete&response=" + response, "发送") +
             Link(back + "&result=cancel", "取消"));
  };
  server.Get("/api/check", share);
  server.Get("/api/check2", share);

  // The mobile login page: allowing returns a fresh token by the page's
  // redirect, cancelling by the app's scheme.
  server.Get(kLoginPath, [this](const httplib::Request& req, httplib::Response& res) {
    note(req);
    const std::string appId = req.get_param_value("client_id");
    const std::string redirect = req.get_param_value("redirect_uri");
    if (!IsAppId(appId)) return Refuse(res, "client_id is missing or not a number");
    if (req.get_param_value("response_type") != "token" || !redirect.starts_with("auth://"))
      return Refuse(res, "response_type must be token and redirect_uri an auth:// address");
    // Each page view mints a fresh random token and openid, so two loads of the page give
    // different grants.
    const std::string granted = redirect + "?#access_token=" + RandomHex(16) +
                                "&openid=" + RandomHex(16) + "&expires_in=" + kTokenLifetime;
    Page(res, "QQ登录",
         "<p>" + EscapeHTML(req.get_param_value("scope")) + "</p>\n" + Link(granted, "授权并登录") +
             Link("tencent" + appId + "://cancel", "取消"));
  });

  // Any other path not registered above lands here and is recorded like the rest.
  server.Get("/", [this](const httplib::Request& req, httplib::Response& res) {
    note(req);
    Page(res, "腾讯网", "<p>QQ</p>\n");
  });
}

}  // namespace orvik::peers
