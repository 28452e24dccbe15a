// The Weibo web services the Weibo bridge calls when the Weibo app is not on
// the device, answered on loopback so that a run never reaches the internet:
// the OAuth 2 authorisation page (open.weibo.cn), status updates and log out
// (api.weibo.com), status updates with a picture (upload.api.weibo.com) and
// invitations (m.api.weibo.com), all over HTTPS.
//
// The authorisation page is a real page: its "Allow" link goes back to the
// redirect address with a fresh token in the fragment
// ("#access_token=...&remind_in=...&expires_in=...&uid=..."), its "Deny" link
// with the error in the query ("?error=access_denied&error_code=21330..."),
// and it sets a login cookie for ".weibo.cn", which tells whether a later
// page was opened with an earlier login still in the jar.
//
// The bridge keeps calling the real host names; the device's host routes send
// those connections here and trust, for these hosts only, a throw-away
// authority made for this run (each route carries it, so the Tencent
// stand-ins keep theirs), so TLS is still verified.
//
// Like the peers it shares no code with the bridge: what it reads of a
// request (its own multipart and word-count reading) and what it answers is
// its own reading of the services.
#ifndef ORVIK_TOOLS_PEERS_WEIBO_WEB_SERVICES_H_
#define ORVIK_TOOLS_PEERS_WEIBO_WEB_SERVICES_H_

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/device/device.h"
#include "platform/foundation/error.h"
#include "platform/foundation/value.h"
#include "platform/net/loopback_server.h"

namespace orvik::peers {

class WeiboWebServices {
 public:
  // How the status endpoints answer a post they accept.
  enum class Answer {
    kOk,       // the status as JSON
    kError,    // {"error": ..., "error_code": N, "request": path}, HTTP 400
    kNotJSON,  // an HTML error page, HTTP 502
    kDrop,     // the connection drops halfway through the answer
  };
  static constexpr int64_t kDefaultErrorCode = 20019;  // "repeated weibo text"

  // One page of the authorisation that was opened.
  struct Authorization {
    std::string clientId, redirectURI, scope, packageName, responseType, display;
    bool hasKeyHash = false;
    // Whether the browser came with the login cookie of an earlier page.
    bool cookieSent = false;
  };
  // One post to update or upload, accepted or not.
  struct Post {
    std::string endpoint;  // "update" or "upload"
    std::string status;
    bool multipart = false;
    // The file part, when there was one.
    std::optional<std::string> pictureName, pictureFilename, pictureContentType;
    size_t pictureBytes = 0;
    std::optional<std::string> pictureType;  // "jpeg", "png", "gif" when it is an image
    bool tokenValid = false;
    int httpStatus = 200;
    std::optional<int64_t> errorCode;  // set when refused
    std::string answer;                // "ok", "error", "not-json", "drop"
  };

  // The hosts answered here, all on port 443.
  static const std::vector<std::string>& Hosts();

  // Serves the endpoints and routes the hosts of `device` to them.
  static platform::Result<std::shared_ptr<WeiboWebServices>> Start(
      const std::shared_ptr<platform::Device>& device);
  // Takes the routes off the device, then stops.
  ~WeiboWebServices();
  WeiboWebServices(const WeiboWebServices&) = delete;
  WeiboWebServices& operator=(const WeiboWebServices&) = delete;

  // "METHOD HOST PATH" of every request answered so far, in order.
  std::vector<std::string> requests() const;
  std::vector<Authorization> authorizations() const;
  std::vector<Post> posts() const;
  // Tokens granted and not revoked.
  size_t liveTokens() const;
  std::vector<platform::Dictionary> invitations() const;

  void setAnswer(Answer answer, int64_t errorCode = kDefaultErrorCode);

  // Script form, the words after "weibo service":
  //   answer ok|error [CODE]|not-json|drop, posts, requests
  platform::Status runCommand(const std::vector<std::string>& words, std::ostream& out);
  static const char* commandHelp();

  int port() const { return server_->port(); }

 private:
  WeiboWebServices() = default;
  void addEndpoints(httplib::Server& server);
  void note(const httplib::Request& request);
  void post(const httplib::Request& req, httplib::Response& res, const std::string& endpoint);
  std::string grantToken(const std::string& clientId, std::string* uid);

  std::weak_ptr<platform::Device> device_;
  std::filesystem::path folder_;
  std::filesystem::path authority_;
  std::unique_ptr<platform::LoopbackServer> server_;
  mutable std::mutex mu_;
  // Guarded by mu_.
  std::vector<std::string> requests_;
  std::vector<Authorization> authorizations_;
  std::vector<Post> posts_;
  std::vector<platform::Dictionary> invitations_;
  std::map<std::string, std::string> tokens_;  // token -> uid
  Answer answer_ = Answer::kOk;
  int64_t errorCode_ = kDefaultErrorCode;
  int64_t nextStatusId_ = 4990000000000001;
};

// One line of what a post was and how it was answered, for scripts.
std::string DescribePost(const WeiboWebServices::Post& post);

}  // namespace orvik::peers

#endif  // ORVIK_TOOLS_PEERS_WEIBO_WEB_SERVICES_H_
