// Where the Weibo web services live: the bridge's configuration, with the
// real services as defaults. The code always calls them by these names; a
// run or a test reaches its own loopback stand-ins through the simulated
// network's host routes (platform/net/host_routes.h), never by changing an
// address here.
#ifndef ORVIK_BRIDGES_WEIBO_WEIBO_SERVICE_HOSTS_H_
#define ORVIK_BRIDGES_WEIBO_WEIBO_SERVICE_HOSTS_H_

#include <string>

namespace orvik::weibo {

struct WeiboServiceHosts {
  // The open-platform web host: the OAuth 2 authorisation page.
  std::string openPlatformWebHost = "open.weibo.cn";
  // The API host: status updates and log out.
  std::string apiHost = "api.weibo.com";
  // The mobile API host: invitations.
  std::string mobileApiHost = "m.api.weibo.com";
  // The upload host: status updates with a picture.
  std::string uploadHost = "upload.api.weibo.com";
  // The bridge's fixed hash key, sent as "key_hash" with the authorisation
  // page: 32 lower-case hexadecimal characters.
  std::string keyHash = "60e3c42ec0b14ef2a0a8ad4cee9dc2a8";

  // "https://" + host, without a slash.
  static std::string httpsOrigin(const std::string& host) { return "https://" + host; }
  std::string authorizeURL() const { return httpsOrigin(openPlatformWebHost) + "/oauth2/authorize"; }
  std::string revokeURL() const { return httpsOrigin(apiHost) + "/oauth2/revokeoauth2"; }
  std::string inviteURL() const { return httpsOrigin(mobileApiHost) + "/2/messages/invite.json"; }
  std::string updateURL() const { return httpsOrigin(apiHost) + "/2/statuses/update.json"; }
  std::string uploadURL() const { return httpsOrigin(uploadHost) + "/2/statuses/upload.json"; }
};

}  // namespace orvik::weibo

#endif  // ORVIK_BRIDGES_WEIBO_WEIBO_SERVICE_HOSTS_H_
