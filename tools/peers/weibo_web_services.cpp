/*
 * Stands in for Weibo's web services on the simulated device. Start writes a self-signed
 * certificate for the four Weibo hosts, serves HTTPS on a loopback server and routes the device's
 * port 443 for those hosts to it. The authorisation page grants tokens into tokens_, which the
 * status, revoke and invite endpoints then check. Every handler records what it saw (request
 * lines, authorisations, posts, invitations) under mu_, and accessors return copies. setAnswer or
 * the "answer" command chooses how an acceptable status post is answered. The destructor undoes
 * the routes, the server and the certificate folder.
 */
#include "tools/peers/weibo_web_services.h"

#include <openssl/rand.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>
#include <ostream>

#include "platform/foundation/url.h"
#include "platform/net/host_routes.h"
#include "platform/net/self_signed_certificate.h"

namespace orvik::peers {

namespace {

// Both status paths go through post(); only the upload one demands a picture.
constexpr const char* kAuthorizePath = "/oauth2/authorize";
constexpr const char* kRevokePath = "/oauth2/revokeoauth2";
constexpr const char* kUpdatePath = "/2/statuses/update.json";
constexpr const char* kUploadPath = "/2/statuses/upload.json";
constexpr const char* kInvitePath = "/2/messages/invite.json";
// Five years, what the service grants a mobile app's token; the reminder
// comes a day before.
constexpr int64_t kTokenLifetime = 157679999;
// A day short of the lifetime: 157679999 - 86400 = 157593599 seconds, sent as remind_in.
constexpr int64_t kRemindIn = kTokenLifetime - 86400;
// The most a status may count, Chinese characters counting one and two
// Latin letters one.
constexpr double kMaxStatusWords = 140;
// Its presence in a request's Cookie header is recorded as cookieSent, and the authorisation page
// sets it.
constexpr const char* kLoginCookie = "SUB";

// Every error made here shares the domain "peers.weibo" and code 1 and differs only by message.
platform::Error Failed(const std::string& message) {
  return platform::Error::WithMessage("peers.weibo", 1, message);
}

// Quotes are escaped too, so the output is also safe inside a double-quoted attribute, which is
// how Link uses it.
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

// Escapes every byte outside the RFC 3986 unreserved set, so slashes and spaces in the error_uri
// and error_description are escaped.
std::string EscapeComponent(const std::string& text) {
  return platform::PercentEscapeAllowing(
      text, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~");
}

// Two lowercase hex digits per byte: 16 bytes give the 32 digits of a token and 8 give a picture
// name.
std::string RandomHex(size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  RAND_bytes(raw.data(), static_cast<int>(raw.size()));
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : raw) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// The first digit is drawn from 1 to 9 so the number never starts with zero; the rest are from 0
// to 9.
std::string RandomDigits(size_t count) {
  std::vector<unsigned char> raw(count);
  RAND_bytes(raw.data(), static_cast<int>(raw.size()));
  std::string out;
  for (size_t i = 0; i < count; ++i) out += static_cast<char>('0' + (i == 0 ? 1 + raw[i] % 9 : raw[i] % 10));
  return out;
}

// One to twenty ASCII digits; an empty client_id fails.
bool IsAppKey(const std::string& text) {
  return !text.empty() && text.size() <= 20 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// A redirect address the page may link back to: http(s), no fragment of its
// own, nothing that would break out of a link.
bool IsRedirectAddress(const std::string& text) {
  // The scheme prefix must be lowercase. Any space, control byte, '#', quote, angle bracket,
  // backslash or byte at 0x7f or above refuses the address, so non-ASCII redirects are refused
  // too.
  if (!(text.starts_with("http://") || text.starts_with("https://"))) return false;
  if (text.size() > 1024) return false;
  return std::none_of(text.begin(), text.end(), [](unsigned char c) {
    return c <= ' ' || c == '#' || c == '"' || c == '<' || c == '>' || c == '\\' || c >= 0x7f;
  });
}

// Only the title is escaped here, so callers must escape whatever they put into body.
void Page(httplib::Response& res, const std::string& title, const std::string& body) {
  res.set_content("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + EscapeHTML(title) +
                      "</title></head>\n<body>\n" + body + "</body></html>\n",
                  "text/html; charset=utf-8");
}

// A 400 page whose reason text is escaped before it goes into the body.
void Refuse(httplib::Response& res, const std::string& why) {
  res.status = 400;
  Page(res, "参数错误", "<p>" + EscapeHTML(why) + "</p>\n");
}

std::string Link(const std::string& href, const std::string& text) {
  return "<p><a href=\"" + EscapeHTML(href) + "\">" + EscapeHTML(text) + "</a></p>\n";
}

// Sets the status and the JSON body together; the content type follows the service's own form.
void JsonAnswer(httplib::Response& res, int status, const nlohmann::json& body) {
  res.status = status;
  res.set_content(body.dump(), "application/json;charset=UTF-8");
}

// The service's error body: {"error", "error_code", "request"}, where request is the endpoint path
// and not the full URL.
void ErrorAnswer(httplib::Response& res, int status, int64_t code, const std::string& error,
                 const std::string& path) {
  JsonAnswer(res, status, {{"error", error}, {"error_code", code}, {"request", path}});
}

// The service's own count of a status: a character outside ASCII counts
// one, an ASCII one half, rounded up.
double StatusWords(const std::string& text) {
  // Counts in halves: each ASCII byte adds one and each UTF-8 lead byte adds two, while
  // continuation bytes are skipped. For example, "hello" is 5 halves, which rounds up to 3, and
  // two Chinese characters are 4 halves, or 2.
  double halves = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte
    halves += c < 0x80 ? 1 : 2;
  }
  return std::ceil(halves / 2);
}

// Compares the leading bytes against each format's signature. The name returned is also the
// extension of the picture addresses in a successful answer.
std::optional<std::string> ImageType(const std::string& bytes) {
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xFF\xD8\xFF") == 0) return "jpeg";
  if (bytes.size() >= 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0) return "png";
  if (bytes.size() >= 6 && (bytes.compare(0, 6, "GIF87a") == 0 || bytes.compare(0, 6, "GIF89a") == 0))
    return "gif";
  return std::nullopt;
}

// A field of the request: a multipart part of that name, else the query
// (or a form body).
std::optional<std::string> Field(const httplib::Request& req, const std::string& name) {
  // A multipart part wins over a query or form parameter of the same name.
  if (req.has_file(name)) return req.get_file_value(name).content;
  if (req.has_param(name)) return req.get_param_value(name);
  return std::nullopt;
}

std::string IsoNow() {
  // The form Weibo dates its statuses in; the service's clock is the host's.
  std::time_t now = std::time(nullptr);
  char buffer[64];
  std::tm tm{};
  // UTC, so the offset written in the format is always +0000.
  gmtime_r(&now, &tm);
  std::strftime(buffer, sizeof buffer, "%a %b %d %H:%M:%S +0000 %Y", &tm);
  return buffer;
}

// The return after the switch covers values outside the four enumerators.
const char* AnswerName(WeiboWebServices::Answer answer) {
  switch (answer) {
    case WeiboWebServices::Answer::kOk: return "ok";
    case WeiboWebServices::Answer::kError: return "error";
    case WeiboWebServices::Answer::kNotJSON: return "not-json";
    case WeiboWebServices::Answer::kDrop: return "drop";
  }
  return "ok";
}

}  // namespace

// One list serves both the certificate's names and the routes added and removed.
const std::vector<std::string>& WeiboWebServices::Hosts() {
  static const std::vector<std::string> hosts = {"open.weibo.cn", "api.weibo.com",
                                                 "m.api.weibo.com", "upload.api.weibo.com"};
  return hosts;
}

// A failure after the folder exists returns while services is the only owner. Its destructor then
// removes whatever routes, server and folder were already made.
platform::Result<std::shared_ptr<WeiboWebServices>> WeiboWebServices::Start(
    const std::shared_ptr<platform::Device>& device) {
  if (!device) return Failed("the Weibo web services need a device");
  std::shared_ptr<WeiboWebServices> services(new WeiboWebServices());
  services->device_ = device;

  std::string pattern = (std::filesystem::temp_directory_path() / "orvik-weibo-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return Failed("cannot make a folder for the Weibo certificate");
  services->folder_ = pattern;
  services->authority_ = services->folder_ / "authority.pem";
  const auto key = services->folder_ / "key.pem";
  if (auto s = platform::WriteSelfSignedCertificate(services->authority_, key, Hosts()); !s.ok())
    return s.error();

  // The server presents the certificate from the folder, and the endpoints are added before it
  // starts listening.
  services->server_ = std::make_unique<platform::LoopbackServer>(platform::LoopbackServerOptions{
      .tlsCertFile = services->authority_.string(), .tlsKeyFile = key.string()});
  services->addEndpoints(services->server_->server());
  if (auto s = services->server_->start(); !s.ok()) return s.error();

  auto routes = platform::HostRoutes::ofDevice(*device);
  if (!routes) return Failed("the device has no host routes");
  // Passing the authority file with each route lets the device accept the self-signed certificate
  // for that host.
  for (const auto& host : Hosts())
    routes->addRoute(host, 443, services->server_->port(), services->authority_);
  return services;
}

// device_ is only locked, so a device destroyed first is simply skipped. Removal runs for every
// host even when Start failed before any route was added.
WeiboWebServices::~WeiboWebServices() {
  if (auto device = device_.lock()) {
    if (auto routes = platform::HostRoutes::ofDevice(*device)) {
      for (const auto& host : Hosts()) routes->removeRoute(host, 443);
    }
  }
  if (server_) server_->stop();
  if (!folder_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
}

std::vector<std::string> WeiboWebServices::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::vector<WeiboWebServices::Authorization> WeiboWebServices::authorizations() const {
  std::lock_guard lock(mu_);
  return authorizations_;
}

std::vector<WeiboWebServices::Post> WeiboWebServices::posts() const {
  std::lock_guard lock(mu_);
  return posts_;
}

size_t WeiboWebServices::liveTokens() const {
  std::lock_guard lock(mu_);
  return tokens_.size();
}

std::vector<platform::Dictionary> WeiboWebServices::invitations() const {
  std::lock_guard lock(mu_);
  return invitations_;
}

// errorCode is only sent back while the answer is kError; every other mode ignores it.
void WeiboWebServices::setAnswer(Answer answer, int64_t errorCode) {
  std::lock_guard lock(mu_);
  answer_ = answer;
  errorCode_ = errorCode;
}

// The port is cut from the Host header, and the path holds no query. A line reads, for example,
// "POST api.weibo.com /2/statuses/update.json".
void WeiboWebServices::note(const httplib::Request& request) {
  std::string host = request.get_header_value("Host");
  host = host.substr(0, host.find(':'));
  std::lock_guard lock(mu_);
  requests_.push_back(request.method + " " + host + " " + request.path);
}

// Each call makes a new token that never expires and only leaves tokens_ through revoke. The uid
// is "5" followed by at most nine digits of the client id's hash, so repeated grants to one client
// id give the same uid.
std::string WeiboWebServices::grantToken(const std::string& clientId, std::string* uid) {
  // "2.00" + hex, the shape of Weibo's tokens; the uid is the one user of
  // this simulated service for the app.
  const std::string token = "2.00" + RandomHex(16);
  *uid = "5" + std::to_string(std::hash<std::string>{}(clientId) % 1000000000ull);
  std::lock_guard lock(mu_);
  tokens_[token] = *uid;
  return token;
}

// The checks run in a fixed order (token, empty status, length, picture present, picture type)
// before the answer mode is applied. Every post, refused or not, is recorded after the response is
// set up.
void WeiboWebServices::post(const httplib::Request& req, httplib::Response& res,
                            const std::string& endpoint) {
  note(req);
  const std::string path = endpoint == "upload" ? kUploadPath : kUpdatePath;
  Post post;
  post.endpoint = endpoint;
  post.multipart = req.is_multipart_form_data();
  post.status = Field(req, "status").value_or("");
  const std::string token = Field(req, "access_token").value_or("");
  std::optional<std::string> picture;
  if (req.has_file("pic")) {
    const auto part = req.get_file_value("pic");
    post.pictureName = part.name;
    post.pictureFilename = part.filename;
    post.pictureContentType = part.content_type;
    post.pictureBytes = part.content.size();
    post.pictureType = ImageType(part.content);
    picture = part.content;
  }
  std::string uid;
  Answer answer;
  int64_t errorCode;
  {
    // The token lookup and the answer mode are read in one locked step, so a setAnswer arriving
    // during the post does not mix modes.
    std::lock_guard lock(mu_);
    auto it = tokens_.find(token);
    post.tokenValid = it != tokens_.end();
    if (post.tokenValid) uid = it->second;
    answer = answer_;
    errorCode = errorCode_;
  }
  // Records the refusal in the Post and sends the service's JSON error for this endpoint's path.
  auto refuse = [&](int status, int64_t code, const std::string& error) {
    post.httpStatus = status;
    post.errorCode = code;
    post.answer = "error";
    ErrorAnswer(res, status, code, error, path);
  };
  if (!post.tokenValid) {
    refuse(403, 21332, "invalid_access_token");
  } else if (post.status.empty()) {
    refuse(400, 10016, "miss required parameter (status), see doc for more info.");
  } else if (StatusWords(post.status) > kMaxStatusWords) {
    refuse(400, 20012, "Text too long, please input text less than 140 characters!");
  } else if (endpoint == "upload" && !picture) {
    refuse(400, 20007, "Does multipart has image?");
  } else if (endpoint == "upload" && !post.pictureType) {
    refuse(400, 20005, "Unsupported image type, only suport JPG, GIF, PNG!");
  } else {
    switch (answer) {
      case Answer::kError:
        refuse(400, errorCode, "the service refused the status");
        break;
      case Answer::kNotJSON:
        post.httpStatus = 502;
        post.answer = "not-json";
        res.status = 502;
        Page(res, "502 Bad Gateway", "<h1>502 Bad Gateway</h1>\n");
        break;
      case Answer::kDrop: {
        post.answer = "drop";
        // A head promising a body, half of it, then the connection goes.
        const std::string half = "{\"created_at\":\"" + IsoNow() + "\",\"id\":";
        // Declares 4096 bytes but writes only the first half of a status object once. Returning
        // false then makes the server give up the connection, so the client sees a truncated JSON
        // body.
        res.set_content_provider(
            4096, "application/json;charset=UTF-8",
            [half](size_t offset, size_t, httplib::DataSink& sink) {
              if (offset == 0) sink.write(half.data(), half.size());
              return false;
            });
        break;
      }
      case Answer::kOk: {
        post.answer = "ok";
        // Status ids come from one counter under the lock, so each accepted post gets a larger id
        // than the one before.
        int64_t id;
        {
          std::lock_guard lock(mu_);
          id = nextStatusId_++;
        }
        nlohmann::json status = {{"created_at", IsoNow()},
                                 {"id", id},
                                 {"idstr", std::to_string(id)},
                                 {"text", post.status},
                                 {"source", "<a href=\"http://app.weibo.com/\">Orvik</a>"},
                                 {"user", {{"id", std::stoll(uid)}, {"idstr", uid}, {"screen_name", "orvik_user"}}}};
        if (picture) {
          const std::string name = RandomHex(8);
          status["thumbnail_pic"] = "https://wx1.sinaimg.cn/thumbnail/" + name + "." + *post.pictureType;
          status["original_pic"] = "https://wx1.sinaimg.cn/large/" + name + "." + *post.pictureType;
        }
        JsonAnswer(res, 200, status);
        break;
      }
    }
  }
  std::lock_guard lock(mu_);
  posts_.push_back(std::move(post));
}

void WeiboWebServices::addEndpoints(httplib::Server& server) {
  // The authorisation page: who asks, for what, and the two ways back.
  server.Get(kAuthorizePath, [this](const httplib::Request& req, httplib::Response& res) {
    note(req);
    Authorization a;
    a.clientId = req.get_param_value("client_id");
    a.redirectURI = req.get_param_value("redirect_uri");
    a.scope = req.get_param_value("scope");
    a.packageName = req.get_param_value("packagename");
    a.responseType = req.get_param_value("response_type");
    a.display = req.get_param_value("display");
    a.hasKeyHash = !req.get_param_value("key_hash").empty();
    a.cookieSent = req.get_header_value("Cookie").find(std::string(kLoginCookie) + "=") != std::string::npos;
    {
      std::lock_guard lock(mu_);
      authorizations_.push_back(a);
    }
    if (!IsAppKey(a.clientId)) return Refuse(res, "client_id is missing or not an app key");
    if (!IsRedirectAddress(a.redirectURI))
      return Refuse(res, "redirect_uri must be an http(s) address without a fragment");
    if (a.responseType != "code" && a.responseType != "token")
      return Refuse(res, "response_type must be code or token");
    std::string uid;
    // The token is granted when the page is shown, before the user picks a link, so it stays live
    // even if "取消" is followed.
    const std::string token = grantToken(a.clientId, &uid);
    const std::string allowed = a.redirectURI + "#access_token=" + token +
                                "&remind_in=" + std::to_string(kRemindIn) +
                                "&expires_in=" + std::to_string(kTokenLifetime) + "&uid=" + uid;
    // The error goes into the query, joined with '&' when the redirect already has a '?', and
    // carries error_code 21330.
    const std::string denied =
        a.redirectURI + (a.redirectURI.find('?') == std::string::npos ? "?" : "&") +
        "error_uri=" + EscapeComponent(kAuthorizePath) +
        "&error=access_denied&error_description=" + EscapeComponent("user denied your request.") +
        "&error_code=21330";
    // The browser is logged in from now on, as after a real login.
    res.set_header("Set-Cookie", std::string(kLoginCookie) + "=" + RandomHex(12) +
                                     "; Path=/; Domain=.weibo.cn; Secure; HttpOnly");
    Page(res, "微博 - 应用授权",
         "<h1>授权 " + EscapeHTML(a.packageName.empty() ? a.clientId : a.packageName) +
             " 访问你的微博帐号</h1>\n<p>权限：" + EscapeHTML(a.scope.empty() ? "默认" : a.scope) +
             "</p>\n" + Link(allowed, "授权") + Link(denied, "取消"));
  });

  server.Post(kUpdatePath, [this](const httplib::Request& req, httplib::Response& res) {
    post(req, res, "update");
  });
  server.Post(kUploadPath, [this](const httplib::Request& req, httplib::Response& res) {
    post(req, res, "upload");
  });

  // Revoking takes access_token from the query. An unknown or already revoked token gets the same
  // 403 as an invalid one.
  server.Get(kRevokePath, [this](const httplib::Request& req, httplib::Response& res) {
    note(req);
    const std::string token = req.get_param_value("access_token");
    bool revoked;
    {
      std::lock_guard lock(mu_);
      revoked = tokens_.erase(token) > 0;
    }
    if (!revoked) return ErrorAnswer(res, 403, 21332, "invalid_access_token", kRevokePath);
    JsonAnswer(res, 200, {{"result", "true"}});
  });

  // The token decides the sender, the receiver uid must be all digits, and data must parse as a
  // JSON object. The raw data text is stored while the answer echoes the parsed form.
  server.Post(kInvitePath, [this](const httplib::Request& req, httplib::Response& res) {
    note(req);
    const std::string token = Field(req, "access_token").value_or("");
    const std::string uid = Field(req, "uid").value_or("");
    const std::string data = Field(req, "data").value_or("");
    std::string sender;
    {
      std::lock_guard lock(mu_);
      auto it = tokens_.find(token);
      if (it != tokens_.end()) sender = it->second;
    }
    if (sender.empty()) return ErrorAnswer(res, 403, 21332, "invalid_access_token", kInvitePath);
    if (uid.empty() || !std::all_of(uid.begin(), uid.end(), [](unsigned char c) { return std::isdigit(c); }))
      return ErrorAnswer(res, 400, 10016, "miss required parameter (uid), see doc for more info.", kInvitePath);
    auto parsed = nlohmann::json::parse(data, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
      return ErrorAnswer(res, 400, 10008, "param error, see doc for more info.", kInvitePath);
    {
      std::lock_guard lock(mu_);
      invitations_.push_back(platform::Dictionary{{"sender", platform::Value(sender)},
                                                  {"receiver", platform::Value(uid)},
                                                  {"data", platform::Value(data)}});
    }
    JsonAnswer(res, 200, {{"sender_id", std::stoll(sender)}, {"receiver_id", std::stoll(uid)},
                          {"type", "invite"}, {"data", parsed}});
  });
}

// Makes one line such as: upload "hi" with file part "pic" (filename "a.png", image/png, 120
// bytes, png), token valid: answered …
std::string DescribePost(const WeiboWebServices::Post& post) {
  std::string line = post.endpoint + " \"" + post.status + "\"";
  if (post.pictureName) {
    line += " with file part \"" + *post.pictureName + "\" (filename \"" +
            post.pictureFilename.value_or("") + "\", " + post.pictureContentType.value_or("") + ", " +
            std::to_string(post.pictureBytes) + " bytes" +
            (post.pictureType ? ", " + *post.pictureType : std::string(", not an image")) + ")";
  } else {
    line += ", no picture";
  }
  line += post.tokenValid ? ", token valid" : ", token not valid";
  line += ": answered " + std::to_string(post.httpStatus) + " " + post.answer;
  if (post.errorCode) line += " (error_code " + std::to_string(*post.errorCode) + ")";
  return line;
}

const char* WeiboWebServices::commandHelp() {
  return "answer ok|error [CODE]|not-json|drop   how the status endpoints answer a post they accept\n"
         "posts                                   the statuses posted so far and their answers\n"
         "requests                                every request the services answered";
}

// A code is accepted only after "error". For example, "answer error 20019" sets that code, "answer
// error" falls back to kDefaultErrorCode, and "answer ok 5" prints the usage.
platform::Status WeiboWebServices::runCommand(const std::vector<std::string>& words,
                                              std::ostream& out) {
  auto usage = [] { return Failed(std::string("usage: weibo service ") + "answer ok|error [CODE]|not-json|drop | posts | requests"); };
  if (words.empty()) return usage();
  if (words[0] == "answer" && (words.size() == 2 || words.size() == 3)) {
    const std::string& how = words[1];
    int64_t code = kDefaultErrorCode;
    if (words.size() == 3) {
      if (how != "error") return usage();
      char* end = nullptr;
      code = std::strtoll(words[2].c_str(), &end, 10);
      // The empty check runs after strtoll. Text with trailing characters, such as "12x", is
      // refused because end does not reach the terminator.
      if (words[2].empty() || *end != '\0') return Failed("weibo service answer error: \"" + words[2] + "\" is not an error code");
    }
    Answer answer;
    if (how == "ok") answer = Answer::kOk;
    else if (how == "error") answer = Answer::kError;
    else if (how == "not-json") answer = Answer::kNotJSON;
    else if (how == "drop") answer = Answer::kDrop;
    else return usage();
    setAnswer(answer, code);
    out << "the Weibo status endpoints answer " << AnswerName(answer);
    if (answer == Answer::kError) out << " (error_code " << code << ")";
    out << "\n";
    return platform::Status::OK();
  }
  // Reads a locked copy of the posts, so posts arriving during the listing are not shown.
  if (words.size() == 1 && words[0] == "posts") {
    const auto all = posts();
    if (all.empty()) out << "no status was posted\n";
    for (const auto& p : all) out << DescribePost(p) << "\n";
    return platform::Status::OK();
  }
  if (words.size() == 1 && words[0] == "requests") {
    for (const auto& r : requests()) out << r << "\n";
    return platform::Status::OK();
  }
  return usage();
}

}  // namespace orvik::peers
