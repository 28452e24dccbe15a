/*
 * Runs the local backend's HTTP server on loopback and turns each request into a logged JSON
 * answer. start() configures httplib so that every request head first passes refuseEarly(), which
 * builds a log entry and screens it: size limits, the file store's own checks, and either the
 * admin token or the app id plus request signature. Bodies are then read under the size limit and
 * passed to handle(). handle() sends admin paths to handleAdmin(), applies any injected fault,
 * lets the file service answer its paths, parses the JSON body, authenticates the session and
 * hands the rest to route(). route() tries the realtime, user, batch, analytics, query and object
 * routes in turn. The fault list and the stopping flag are shared between connection threads under
 * mu_, and every path logs through the store.
 */
#include "tools/cloud/cloud_server.h"

#include "tools/cloud/analytics_endpoints.h"
#include "tools/cloud/object_operations.h"
#include "tools/cloud/query_engine.h"

#include <httplib.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <variant>

#include "platform/foundation/civil_time.h"

namespace orvik::cloud {
namespace {

// The header holding the admin token, which is compared only on /__admin/ paths.
constexpr const char* kAdminHeader = "X-Orvik-Admin-Token";
// This header holds "digest,time"; VerifyRequestSign checks it, and logEntry reads it again for
// the time.
constexpr const char* kSignHeader = "x-avoscloud-request-sign";
constexpr const char* kAppIdHeader = "X-avoscloud-Application-Id";

// Wall-clock milliseconds since the epoch, used when the options inject no clock.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Lowercase hex of the MD5 digest, two characters per byte: a byte 0x3f becomes "3f", so a 16-byte
// digest gives 32 characters.
std::string MD5Lower(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < length; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// Different lengths fail at once; equal lengths go to CRYPTO_memcmp, whose running time does not
// depend on where the first difference lies.
bool SameSecret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

constexpr double kMaxFaultDelaySeconds = 300;
// The backlog passed to listen() again after binding, replacing httplib's.
constexpr int kListenBacklog = 512;

platform::Error ServerError(std::string message) {
  return platform::Error::WithMessage("OrvikCloudServer", 1, std::move(message));
}

nlohmann::json ErrorBody(int code, const std::string& text) {
  return {{"code", code}, {"error", text}};
}

// A refusal's body code equals its HTTP status, e.g. 401 gives {"code": 401, "error": ...}.
Answer Refusal(int status, const std::string& text) { return Answer{status, ErrorBody(status, text)}; }

// The one place an answer becomes HTTP. Texts in error answers may quote
// what a client sent; bytes that are not UTF-8 print as U+FFFD instead of
// failing the answer.
void Respond(httplib::Response& res, const Answer& answer) {
  // Last-Modified goes out on 304 answers too, and those return before any body is set.
  res.status = answer.status;
  if (!answer.lastModified.empty()) res.set_header("Last-Modified", answer.lastModified);
  if (answer.status == 304) return;
  res.set_content(answer.body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                  "application/json; charset=utf-8");
}

// Neither a header value nor a status line may carry a line break.
bool IsHeaderSafe(const std::string& text) {
  // Any CR, LF or NUL makes the text unusable as a header value.
  return std::none_of(text.begin(), text.end(),
                      [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// A fault as the admin interface takes it, or why it is refused.
std::variant<Fault, std::string> ParseFault(const nlohmann::json& j) {
  // The first problem found is returned as the reason. Keys are checked against the known set
  // before any value, so a misspelt key is reported even when every value is fine.
  if (!j.is_object()) return std::string("a fault is a JSON object");
  static const std::set<std::string> kKeys = {"status", "delay", "drop", "body",
                                              "contentType", "path", "times"};
  for (const auto& [key, value] : j.items()) {
    if (!kKeys.contains(key)) return "unknown fault key \"" + key + "\"";
  }
  auto isString = [&j](const char* key) { return !j.contains(key) || j[key].is_string(); };
  Fault f;
  if (j.contains("status")) {
    if (!j["status"].is_number_integer()) return std::string("status must be an integer");
    auto status = j["status"].get<int64_t>();
    if (status < 100 || status > 599) return std::string("status must be within 100...599");
    f.status = static_cast<int>(status);
  }
  if (j.contains("delay")) {
    if (!j["delay"].is_number()) return std::string("delay must be a number of seconds");
    f.delaySeconds = j["delay"].get<double>();
    // A delay must lie between 0 and kMaxFaultDelaySeconds; 0 means no pause.
    if (!(f.delaySeconds >= 0 && f.delaySeconds <= kMaxFaultDelaySeconds)) {
      return "delay must be within 0..." + std::to_string(static_cast<int>(kMaxFaultDelaySeconds)) +
             " seconds";
    }
  }
  if (j.contains("drop")) {
    if (!j["drop"].is_boolean()) return std::string("drop must be true or false");
    f.drop = j["drop"].get<bool>();
  }
  if (!isString("body") || !isString("contentType") || !isString("path")) {
    return std::string("body, contentType and path must be texts");
  }
  if (j.contains("body")) f.body = j["body"].get<std::string>();
  if (j.contains("contentType")) {
    f.contentType = j["contentType"].get<std::string>();
    // An empty content type is refused like a multi-line one, because it would go out as the
    // header value.
    if (f.contentType->empty() || !IsHeaderSafe(*f.contentType)) {
      return std::string("contentType must be one line of text");
    }
  }
  // A missing path leaves an empty prefix, which takeFault matches against every path.
  f.pathPrefix = j.value("path", std::string());
  if (j.contains("times")) {
    if (!j["times"].is_number_integer()) return std::string("times must be an integer");
    auto times = j["times"].get<int64_t>();
    // -1 keeps the fault until cleared; any other value must be 1 to 1,000,000 uses, which
    // takeFault counts down.
    if (times != -1 && (times < 1 || times > 1'000'000)) {
      return std::string("times must be -1 (until cleared) or within 1...1000000");
    }
    f.times = static_cast<int>(times);
  }
  return f;
}

// Threads are made as connections arrive, up to a ceiling: each open
// connection holds one while it is read, so a fixed handful of threads is
// all a few idle or slow clients need to leave everyone else waiting, while
// a quiet server keeps few threads.
class GrowingPool : public httplib::TaskQueue {
 public:
  // The ceiling comes from the options' maxWorkers.
  explicit GrowingPool(size_t maxThreads) : max_(maxThreads) {}
  ~GrowingPool() override { shutdown(); }

  // A new thread starts only when queued jobs outnumber idle workers and the ceiling is not
  // reached: with 2 idle threads and a third job queued, one more starts. At the ceiling, the job
  // waits for a free thread.
  void enqueue(std::function<void()> job) override {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
    if (idle_ < jobs_.size() && threads_.size() < max_) threads_.emplace_back([this] { work(); });
    cv_.notify_one();
  }

  // Runs what is queued (each job closes its connection), then ends.
  void shutdown() override {
    // The threads are moved out under the lock and joined outside it, because workers need the
    // lock to finish their loop.
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
      threads.swap(threads_);
    }
    cv_.notify_all();
    for (auto& t : threads) t.join();
  }

 private:
  // A worker counts itself idle while it waits, so enqueue() can tell how many jobs can start at
  // once.
  void work() {
    std::unique_lock lock(mu_);
    while (true) {
      ++idle_;
      cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      --idle_;
      // A worker woken by shutdown with nothing queued ends; while jobs remain, it keeps running
      // them even after stopping_ is set.
      if (jobs_.empty()) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      // The lock is released while the job runs, so a slow connection does not hold up other
      // workers or enqueue().
      lock.unlock();
      job();
      lock.lock();
    }
  }

  const size_t max_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;  // guarded by mu_
  std::vector<std::thread> threads_;        // guarded by mu_
  size_t idle_ = 0;                         // guarded by mu_
  bool stopping_ = false;                   // guarded by mu_
};

// Users' passwords are secrets: the request log keeps the rest of a body.
void RedactPasswords(nlohmann::json& value) {
  // Walks arrays and objects at every depth. Any key containing "password" or "Password", such as
  // "newPassword", has its whole value replaced, nested content included.
  if (value.is_array()) {
    for (auto& element : value) RedactPasswords(element);
  } else if (value.is_object()) {
    for (auto& [key, inner] : value.items()) {
      if (key.find("password") != std::string::npos || key.find("Password") != std::string::npos) {
        inner = "(hidden)";
      } else {
        RedactPasswords(inner);
      }
    }
  }
}

// Anything without a password stays as it arrived, byte for byte.
std::string LoggedBody(const std::string& body) {
  // "assword" matches both spellings the redaction looks for, so most bodies skip parsing. A
  // redacted body is dumped again in compact form.
  if (body.find("assword") == std::string::npos) return body;
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded()) return body;
  RedactPasswords(j);
  return j.dump();
}

// Any address starting with "127.", "localhost" and the IPv6 loopback pass; every other name or
// address is refused by Open().
bool IsLoopback(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "::1" ||
         host.rfind("127.", 0) == 0;
}

// Empty pieces are kept: "a,,b" gives ["a", "", "b"], and "" gives [""], one element.
std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t at = text.find(sep, start);
    out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return out;
}

}  // namespace

// Only the first two comma parts are used: the digest, then a time of digits only. "d,123" passes
// when d is the lowercase MD5 hex of "123" followed by the client key. A missing header splits
// into one part and fails.
bool VerifyRequestSign(const std::string& sign, const std::string& clientKey) {
  auto parts = Split(sign, ',');
  if (parts.size() < 2) return false;
  const std::string& digest = parts[0];
  const std::string& time = parts[1];
  if (time.empty() || !std::all_of(time.begin(), time.end(), ::isdigit)) return false;
  return SameSecret(digest, MD5Lower(time + clientKey));
}

// Every option is checked before the store is opened, so bad options never touch the database.
platform::Result<std::unique_ptr<CloudServer>> CloudServer::Open(CloudServerOptions options) {
  if (options.appId.empty()) return ServerError("an application id is needed");
  if (options.clientKey.empty()) return ServerError("a client key is needed");
  if (!IsLoopback(options.host)) {
    return ServerError("the local backend listens on loopback only, not " + options.host);
  }
  if (options.port < 0 || options.port > 65535) return ServerError("bad port");
  if (options.keepAliveSeconds < 0 || options.keepAliveMaxRequests < 1 ||
      options.readTimeout.count() <= 0 || options.maxHeaderBytes == 0 ||
      options.maxBodyBytes == 0 || options.maxWorkers < 1) {
    return ServerError("connection limits must be positive");
  }
  if (options.signatureWindowSeconds < 0) return ServerError("the signature window cannot be negative");
  auto store = CloudStore::Open(options.dbPath);
  if (!store.ok()) return store.error();
  std::unique_ptr<CloudServer> server(new CloudServer(std::move(options), std::move(*store)));
  // The file service gets the server's origin and clock as callbacks, so it sees the port that
  // start() binds later and any injected clock.
  auto files = FileService::Open(server->options_.files, *server->store_,
                                 [s = server.get()] { return s->origin(); }, [s = server.get()] { return s->now(); });
  if (!files.ok()) return files.error();
  server->files_ = std::move(*files);
  return server;
}

CloudServer::CloudServer(CloudServerOptions options, std::unique_ptr<CloudStore> store)
    : options_(std::move(options)), store_(std::move(store)) {}

CloudServer::~CloudServer() { stop(); }

// An injected clock replaces wall time wherever this server reads the time.
int64_t CloudServer::now() const { return options_.clock ? options_.clock() : NowMs(); }

std::string CloudServer::origin() const {
  // An IPv6 loopback host is bracketed so the origin is a valid URL authority.
  std::string host = options_.host == "::1" ? "[::1]" : options_.host;
  return "http://" + host + ":" + std::to_string(port_);
}

platform::Status CloudServer::start() {
  // Calling start() again while running does nothing.
  if (http_) return platform::Status::OK();
  http_ = std::make_unique<httplib::Server>();
  // GET and OPTIONS are taken to carry no body.
  auto plain = [this](const httplib::Request& req, httplib::Response& res) { handle(req, {}, res); };
  // Bodies are read here, after the head passed refuseEarly(), and only up to
  // the limit, whether they come with a length or in chunks.
  auto withBody = [this](const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader& reader) {
    std::string body;
    bool tooLarge = false;
    // Counts all form parts together, so the limit bounds the sum of the part bodies, not each
    // part separately.
    size_t formBytes = 0;
    auto collect = [&](std::string& into, const char* data, size_t length) {
      if (formBytes + length > options_.maxBodyBytes) {
        tooLarge = true;
        return false;
      }
      into.append(data, length);
      formBytes += length;
      return true;
    };
    std::vector<FormPart> form;
    // A block for the block store goes to its file as it arrives.
    std::unique_ptr<IncomingBlock> block = files_->receiveBlock(req);
    // Room for a declared length at once: growing a body of megabytes
    // piece by piece copies it again and again.
    const std::string declared = req.get_header_value("Content-Length");
    // Only plain bodies are reserved, and only when the declared length is within the limit; a
    // length that does not parse gives 0 and reserves nothing.
    if (!block && !declared.empty() && !req.is_multipart_form_data()) {
      const unsigned long long length = std::strtoull(declared.c_str(), nullptr, 10);
      if (length <= options_.maxBodyBytes) body.reserve(static_cast<size_t>(length));
    }
    // Picks one of three readers. File block bytes go to the block, multipart parts become
    // FormPart entries with capped bodies, and any other body is collected under the limit.
    bool complete = block
        ? reader([&](const char* data, size_t length) {
            if (block->write(data, length)) return true;
            tooLarge = block->tooLarge();
            return false;
          })
        : req.is_multipart_form_data()
        ? reader([&](const httplib::MultipartFormData& part) {
                   // Each part header starts a new entry, and the data callback appends to the
                   // latest one.
                   form.push_back({part.name, part.filename, part.content_type, {}});
                   return true;
                 },
                 [&](const char* data, size_t length) { return collect(form.back().body, data, length); })
        : reader([&](const char* data, size_t length) {
            if (body.size() + length > options_.maxBodyBytes) {
              tooLarge = true;
              return false;
            }
            body.append(data, length);
            return true;
          });
    // A stopped read is logged and answered with 413 when the limit was the cause, else 400. The
    // connection is then closed, because the unread rest of the body may still be on it.
    if (!complete) {
      LoggedRequest entry = logEntry(req);
      Answer refusal = tooLarge ? Refusal(413, "the body is larger than " +
                                                   std::to_string(options_.maxBodyBytes) + " bytes")
                                : Refusal(400, "the body did not arrive whole");
      entry.status = refusal.status;
      store_->logRequest(entry);
      Respond(res, refusal);
      res.set_header("Connection", "close");
      return;
    }
    if (block) return handle(req, {}, res, nullptr, block.get());
    if (req.is_multipart_form_data()) return handle(req, {}, res, &form);
    handle(req, body, res);
  };
  // Every path goes to the same handlers; routing by path happens in route(), not in httplib.
  http_->Get(".*", plain);
  http_->Options(".*", plain);
  http_->Post(".*", withBody);
  http_->Put(".*", withBody);
  http_->Delete(".*", withBody);
  http_->Patch(".*", withBody);
  // The pre-routing hook runs after the head is read and before any handler reads the body, so the
  // body of a refused request is never read.
  http_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return refuseEarly(req, res) ? httplib::Server::HandlerResponse::Handled
                                 : httplib::Server::HandlerResponse::Unhandled;
  });
  // A client that waits for "100 Continue" learns of a refusal before it
  // sends the body at all.
  http_->set_expect_100_continue_handler(
      [this](const httplib::Request& req, httplib::Response& res) {
        // Answering the refusal's status instead of 100 ends the exchange.
        return refuseEarly(req, res) ? res.status : 100;
      });
  // httplib's own limit matches the one the readers enforce.
  http_->set_payload_max_length(options_.maxBodyBytes);
  const auto timeout = std::chrono::duration_cast<std::chrono::microseconds>(options_.readTimeout);
  // Splits the timeout into whole seconds and the remaining microseconds: 1.5 s becomes 1 and
  // 500000.
  http_->set_read_timeout(timeout.count() / 1'000'000, timeout.count() % 1'000'000);
  http_->set_write_timeout(timeout.count() / 1'000'000, timeout.count() % 1'000'000);
  http_->set_keep_alive_max_count(static_cast<size_t>(options_.keepAliveMaxRequests));
  http_->set_keep_alive_timeout(options_.keepAliveSeconds);
  const auto workers = static_cast<size_t>(options_.maxWorkers);
  // httplib builds its task queue through this factory, so connections are served by a GrowingPool
  // capped at maxWorkers.
  http_->new_task_queue = [workers] { return new GrowingPool(workers); };
  // The head and the body of an answer are written separately; without this
  // each answer waits for the client's delayed ACK (about 40 ms on loopback).
  http_->set_tcp_nodelay(true);
  // httplib also sets SO_REUSEPORT, which lets a second server bind a port
  // that one is already serving and take half of its requests.
  int listening = -1;
  // Only SO_REUSEADDR is set, replacing httplib's default socket options. The callback runs while
  // binding, inside this call, so capturing listening by reference holds.
  http_->set_socket_options([&listening](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listening = sock;
  });
  http_->set_exception_handler(
      [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        Respond(res, Refusal(500, "internal server error"));
      });
  // Port 0 lets the system choose; the port actually bound becomes port_, and from it the origin.
  if (options_.port == 0) {
    port_ = http_->bind_to_any_port(options_.host);
  } else {
    port_ = http_->bind_to_port(options_.host, options_.port) ? options_.port : -1;
  }
  // On failure the httplib server is discarded, so a later start() begins from scratch.
  if (port_ <= 0) {
    http_.reset();
    return ServerError("cannot listen on " + options_.host + ":" + std::to_string(options_.port));
  }
  // The realtime server starts only after the HTTP port is bound; if it fails, the HTTP server is
  // discarded too.
  auto realtime = RealtimeServer::Start({.host = options_.host, .appId = options_.appId, .clock = options_.clock});
  if (!realtime.ok()) {
    http_.reset();
    return realtime.error();
  }
  realtime_ = std::move(*realtime);
  // httplib listens with a backlog of 5: a burst of new connections beyond
  // it has its handshakes dropped, and each such client waits a second for
  // its retry. Listening again only changes the backlog.
  if (listening >= 0) ::listen(listening, kListenBacklog);
  {
    std::lock_guard lock(mu_);
    // Cleared so that pause() waits again after an earlier stop().
    stopping_ = false;
  }
  thread_ = std::thread([this] { http_->listen_after_bind(); });
  // A stop() before the accept loop runs would be lost and leave the thread
  // blocked in accept, so start() returns only once the server is running.
  while (!http_->is_running()) std::this_thread::yield();
  return platform::Status::OK();
}

// Sets stopping_ first and wakes any pause(), so requests sleeping in a fault delay finish instead
// of holding up the worker joins. Then it stops HTTP, joins the accept thread and stops realtime.
void CloudServer::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  stopped_cv_.notify_all();
  if (http_) http_->stop();
  if (thread_.joinable()) thread_.join();
  http_.reset();
  if (realtime_) realtime_->stop();
}

// Sleeps for up to the given seconds, but returns as soon as stop() sets stopping_.
void CloudServer::pause(double seconds) {
  std::unique_lock lock(mu_);
  stopped_cv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping_; });
}

void CloudServer::addFault(Fault fault) {
  std::lock_guard lock(mu_);
  // Faults are kept in arrival order, and takeFault uses the first that matches.
  faults_.push_back(std::move(fault));
}

void CloudServer::clearFaults() {
  std::lock_guard lock(mu_);
  faults_.clear();
}

// The first fault whose prefix starts the path applies: with faults for "/1.1/classes" then
// "/1.1", a request to "/1.1/classes/A" takes the first. The copy is made before the count drops,
// so the last use still applies. A times of -1 is never decremented, so that fault stays.
std::optional<Fault> CloudServer::takeFault(const std::string& path) {
  std::lock_guard lock(mu_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (!path.starts_with(it->pathPrefix)) continue;
    Fault fault = *it;
    if (it->times > 0 && --it->times == 0) faults_.erase(it);
    return fault;
  }
  return std::nullopt;
}

LoggedRequest CloudServer::logEntry(const httplib::Request& req) const {
  // The target is rebuilt from the parsed parameters, each re-encoded, so its text can differ from
  // what the client sent.
  std::string target = req.path;
  if (!req.params.empty()) {
    target += "?";
    bool first = true;
    for (const auto& [k, v] : req.params) {
      if (!first) target += "&";
      first = false;
      target += httplib::detail::encode_query_param(k) + "=" +
                httplib::detail::encode_query_param(v);
    }
  }
  nlohmann::json headers = nlohmann::json::object();
  for (const auto& [name, value] : req.headers) {
    // Upload tokens and S3 signatures are credentials, like the app's signature.
    if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
        name == "LOCAL_PORT" || strcasecmp(name.c_str(), "Authorization") == 0) {
      continue;
    }
    headers[name] = value;
  }
  LoggedRequest entry{0, now(), req.method, target, 0, WithoutSignatureHeaders(headers), {}, {}, false};
  auto parts = Split(req.get_header_value(kSignHeader), ',');
  // Only a digit-only time of at most 20 characters is recorded as signedAt, whether or not the
  // signature is valid.
  if (parts.size() >= 2 && !parts[1].empty() && parts[1].size() <= 20 &&
      std::all_of(parts[1].begin(), parts[1].end(), ::isdigit)) {
    entry.signedAt = parts[1];
  }
  // Validity is recorded for every request, admin and file paths included, though only app paths
  // are refused on it.
  entry.signatureValid = VerifyRequestSign(req.get_header_value(kSignHeader), options_.clientKey);
  return entry;
}

std::optional<Answer> CloudServer::screen(const httplib::Request& req, LoggedRequest& entry) {
  // Approximates the head's size as the request line plus each header, counting four bytes per
  // line for separators and CRLF.
  size_t headBytes = req.method.size() + req.target.size() + req.version.size() + 4;
  for (const auto& [name, value] : req.headers) headBytes += name.size() + value.size() + 4;
  if (headBytes > options_.maxHeaderBytes) {
    return Refusal(431, "the request head is larger than " + std::to_string(options_.maxHeaderBytes) +
                            " bytes");
  }
  if (req.has_header("Content-Length")) {
    const std::string length = req.get_header_value("Content-Length");
    // At most 19 digits keeps stoull in range, since 19 nines is below 2^64.
    if (length.empty() || length.size() > 19 ||
        !std::all_of(length.begin(), length.end(), ::isdigit)) {
      return Refusal(400, "bad Content-Length");
    }
    if (std::stoull(length) > options_.maxBodyBytes) {
      return Refusal(413, "the body is larger than " + std::to_string(options_.maxBodyBytes) + " bytes");
    }
  }
  // File store paths are screened by the file service and skip the app signature check.
  if (FileService::IsStorePath(req.method, req.path)) return files_->screen(req);
  if (req.path.starts_with("/__admin/")) {
    // With no admin token configured, admin paths answer as unknown.
    if (options_.adminToken.empty()) return Refusal(404, "unknown path");
    if (!SameSecret(req.get_header_value(kAdminHeader), options_.adminToken)) {
      return Refusal(401, "admin token required");
    }
    return std::nullopt;
  }
  // App paths need the exact application id and a valid signature.
  if (!SameSecret(req.get_header_value(kAppIdHeader), options_.appId) || !entry.signatureValid) {
    return Refusal(401, "Unauthorized.");
  }
  if (options_.signatureWindowSeconds > 0) {
    // A good signature has a time of digits only; 18 of them cannot overflow.
    const int64_t window = options_.signatureWindowSeconds * 1000;
    // The signature time is read as milliseconds and compared with now(): with a 60-second window,
    // a time 61,000 ms away is refused.
    if (entry.signedAt.empty() || entry.signedAt.size() > 18 || std::llabs(std::stoll(entry.signedAt) - now()) > window) {
      return Refusal(401, "Unauthorized: the request was signed more than " +
                              std::to_string(options_.signatureWindowSeconds) +
                              " seconds from the server's time.");
    }
  }
  return std::nullopt;
}

bool CloudServer::refuseEarly(const httplib::Request& req, httplib::Response& res) {
  LoggedRequest entry = logEntry(req);
  auto refusal = screen(req, entry);
  if (!refusal) return false;
  // The admin interface is not part of the log it shows.
  if (!req.path.starts_with("/__admin/")) {
    entry.status = refusal->status;
    // Refused app requests still appear in the log, with their status.
    store_->logRequest(entry);
  }
  Respond(res, *refusal);
  // What follows the head on this connection may be the unread body.
  res.set_header("Connection", "close");
  return true;
}

void CloudServer::handleAdmin(const httplib::Request& req, const std::string& body,
                              httplib::Response& res) {
  // Admin answers are never logged.
  auto reply = [&res](int status, const nlohmann::json& answer) { Respond(res, Answer{status, answer}); };
  // The file service gets the first chance at admin paths.
  if (files_->handleAdmin(req, body, res)) return;
  if (req.path == "/__admin/realtime" && realtime_) return Respond(res, realtime_->admin(req.method, body));
  if (req.path == "/__admin/faults" && req.method == "POST") {
    // A body that does not parse becomes a discarded value, which ParseFault refuses as not an
    // object.
    auto parsed = ParseFault(nlohmann::json::parse(body, nullptr, false));
    if (auto* why = std::get_if<std::string>(&parsed)) {
      return reply(400, ErrorBody(kCodeInvalidJSON, "bad fault: " + *why));
    }
    addFault(std::get<Fault>(std::move(parsed)));
    return reply(200, nlohmann::json::object());
  }
  if (req.path == "/__admin/faults" && req.method == "DELETE") {
    clearFaults();
    return reply(200, nlohmann::json::object());
  }
  if (req.path == "/__admin/requests" && req.method == "GET") {
    // Lists every logged entry, including its logged body and its signature time and validity.
    nlohmann::json out = nlohmann::json::array();
    for (const auto& e : store_->requests()) {
      out.push_back({{"id", e.id},
                     {"t", e.timeMs},
                     {"method", e.method},
                     {"path", e.path},
                     {"status", e.status},
                     {"headers", e.headers},
                     {"body", e.body},
                     {"signedAt", e.signedAt},
                     {"signatureValid", e.signatureValid}});
    }
    return reply(200, out);
  }
  if (req.path == "/__admin/smsCodes" && req.method == "GET") {
    // Answers the pending SMS codes as of the server's current time.
    return reply(200, PendingSmsCodes(*store_, now()));
  }
  if (req.path == "/__admin/requests" && req.method == "DELETE") {
    store_->clearRequests();
    return reply(200, nlohmann::json::object());
  }
  reply(404, ErrorBody(404, "unknown admin path"));
}

// Reached only by requests whose head refuseEarly() let through.
void CloudServer::handle(const httplib::Request& req, const std::string& body,
                         httplib::Response& res, const std::vector<FormPart>* form,
                         IncomingBlock* block) {
  // Admin paths bypass the log, faults and authentication.
  if (req.path.starts_with("/__admin/")) return handleAdmin(req, body, res);

  LoggedRequest entry = logEntry(req);
  // File bytes are no log text; the log keeps their size.
  const bool fileBytes = FileService::IsStorePath(req.method, req.path) || req.path.starts_with("/1.1/files/");
  const uint64_t bytes = block ? block->size() : body.size();
  entry.body = fileBytes ? "(" + std::to_string(bytes) + " bytes)" : LoggedBody(body);
  // Answers first, then logs with the final status.
  auto finish = [&](const Answer& answer) {
    Respond(res, answer);
    entry.status = answer.status;
    store_->logRequest(entry);
  };

  // Faults act only after the head passed screening and the body was read, so a refused request
  // never uses up a fault.
  if (auto fault = takeFault(req.path)) {
    // The delay comes before either kind of fault. A delay alone only slows the request, which
    // then goes on to normal handling.
    if (fault->delaySeconds > 0) pause(fault->delaySeconds);
    if (fault->drop) {
      // A dropped answer is logged with status 0.
      entry.status = 0;
      store_->logRequest(entry);
      // Headers go out, then the connection closes before any body.
      res.set_chunked_content_provider("application/json",
                                       [](size_t, httplib::DataSink&) { return false; });
      return;
    }
    if (fault->status || fault->body || fault->contentType) {
      // A fault's body is sent as given, in its own type: that is its point.
      int status = fault->status.value_or(200);
      // Without a given body, a 2xx answer sends "{}" and any other status sends a JSON error with
      // the status as its code.
      std::string text = fault->body.value_or(
          status >= 200 && status < 300 ? "{}" : ErrorBody(status, "injected fault").dump());
      res.status = status;
      res.set_content(text, fault->contentType.value_or("application/json"));
      entry.status = status;
      store_->logRequest(entry);
      return;
    }
  }

  // A status from the file service means it has already written the answer; only the log entry
  // remains.
  if (auto status = files_->handle(req, body, res, form, block)) {
    entry.status = *status;
    return store_->logRequest(entry);
  }
  nlohmann::json params = nlohmann::json::object();
  for (const auto& [k, v] : req.params) params[k] = v;
  nlohmann::json json = nlohmann::json::object();
  // An empty body counts as an empty object; a body that is not JSON is refused before
  // authentication.
  if (!body.empty()) {
    json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded()) {
      return finish(Answer{400, ErrorBody(kCodeInvalidJSON,
                                          "Malformed json object. A json dictionary is expected.")});
    }
  }
  // Authenticate yields either a Caller or a ready refusal answer.
  auto caller = Authenticate(*store_, req.get_header_value("X-avoscloud-Session-Token"), now());
  if (auto* refused = std::get_if<Answer>(&caller)) return finish(*refused);
  finish(route(req.method, req.path, params, json, req.get_header_value("If-Modified-Since"),
               std::get<Caller>(caller)));
}

Answer CloudServer::route(const std::string& method, const std::string& fullPath,
                                       const nlohmann::json& params, const nlohmann::json& body,
                                       const std::string& ifModifiedSince,
                                       const Caller& caller) {
  auto notFound = [&] {
    return Answer{404, ErrorBody(404, "Unknown path: " + method + " " + fullPath), {}};
  };
  // Realtime paths are tried on the full path, before the /1.1/ prefix is required.
  if (auto routed = realtime_->route(method, fullPath, params)) return *routed;
  const std::string prefix = "/1.1/";
  if (!fullPath.starts_with(prefix)) return notFound();
  // Trailing slashes are dropped after the prefix, so "/1.1/classes/Foo/" becomes "classes/Foo".
  std::string path = fullPath.substr(prefix.size());
  while (!path.empty() && path.back() == '/') path.pop_back();

  if (path == "appHosts" && method == "GET") {
    // appHosts answers this server's own origin as the only host.
    return Answer{200, {{"hosts", nlohmann::json::array({origin()})}}, {}};
  }
  // The user-write guard runs before every route below; batch entries come back through route(),
  // so it covers them too.
  if (auto refused = GuardUserWrites(caller, method, path, body)) return *refused;
  if (auto answer = RouteUsers(*store_, caller, method, path, body, now())) return *answer;
  if (path == "batch/save" && method == "POST") {
    return BatchSave(*store_, body, now());
  }
  if (path == "batch" && method == "POST") return routeBatch(body, caller);
  // Analytics and query routes come before the object paths, and each returns nullopt for paths it
  // does not own.
  if (auto a = RouteAnalytics(*store_, options_.appId, method, path, body, now())) return *a;

  if (auto answer = RouteQueries(*store_, method, path, params)) return *answer;

  auto address = ParseObjectPath(path);
  if (!address) return notFound();
  const std::string& className = address->className;
  if (!ValidClassName(className)) {
    return Answer{400, ErrorBody(kCodeInvalidClassName, "Invalid class name: " + className), {}};
  }

  int64_t now = this->now();
  // On a class path without an id, POST creates, GET lists, and any other method is unknown.
  if (!address->objectId) {
    if (method == "POST") return CreateObject(*store_, className, body, params, now);
    if (method != "GET") return notFound();
    std::string written = platform::FormatHTTPDate(store_->lastWriteMs(className));
    // A 304 needs the If-Modified-Since text to equal the formatted last write, and that write's
    // second to be over, because the date holds only whole seconds. With a last write at 5,400 ms,
    // now at 5,900 ms gives no 304, while at 6,100 ms it can.
    bool closedSecond = store_->lastWriteMs(className) / 1000 < now / 1000;
    if (!ifModifiedSince.empty() && ifModifiedSince == written && closedSecond) {
      return Answer{304, nullptr, written};
    }
    Answer answer = FindObjects(*store_, className, params);
    answer.lastModified = written;
    return answer;
  }

  // Only DELETE takes several comma-separated ids; every other method needs exactly one.
  auto idList = Split(*address->objectId, ',');
  if (method == "DELETE") return DeleteObjects(*store_, className, idList, now);
  if (idList.size() != 1) return notFound();
  if (method == "GET") {
    std::string written = platform::FormatHTTPDate(store_->lastWriteMs(className));
    bool closedSecond = store_->lastWriteMs(className) / 1000 < now / 1000;
    if (!ifModifiedSince.empty() && ifModifiedSince == written && closedSecond) {
      return Answer{304, nullptr, written};
    }
    Answer answer = ReadObject(*store_, className, idList[0], params);
    answer.lastModified = written;
    return answer;
  }
  // On an id path only GET, DELETE and PUT are known; POST answers 404.
  if (method == "PUT") return UpdateObject(*store_, className, idList[0], body, params, now);
  return notFound();
}

Answer CloudServer::routeBatch(const nlohmann::json& body, const Caller& caller) {
  if (!body.is_object() || !body.contains("requests") || !body["requests"].is_array()) {
    return Answer{400, ErrorBody(kCodeInvalidJSON, "batch needs a \"requests\" array"), {}};
  }
  // A malformed entry refuses the whole request before anything is written;
  // after that each entry succeeds or fails on its own, and a failed entry
  // leaves nothing behind.
  for (const auto& entry : body["requests"]) {
    // Every entry is checked before any runs, so one bad entry refuses the whole batch with
    // nothing written.
    if (!entry.is_object() || !entry.contains("method") || !entry.contains("path") ||
        !entry["method"].is_string() || !entry["path"].is_string() ||
        (entry.contains("body") && !entry["body"].is_object() && !entry["body"].is_null()) ||
        (entry.contains("params") && !entry["params"].is_object())) {
      return Answer{400, ErrorBody(kCodeInvalidJSON, "bad batch entry " + entry.dump()), {}};
    }
    // Any path containing "batch" is refused, batch/save included.
    if (entry["path"].get<std::string>().find("batch") != std::string::npos) {
      return Answer{400, ErrorBody(kCodeInvalidJSON, "a batch cannot hold a batch"), {}};
    }
  }
  nlohmann::json out = nlohmann::json::array();
  // The outer transaction wraps all entries and is committed even when some entries failed; each
  // entry also gets its own inner transaction.
  CloudStore::Transaction all(*store_);
  for (const auto& entry : body["requests"]) {
    nlohmann::json params = nlohmann::json::object();
    if (entry.contains("params")) {
      // Non-text parameter values are passed as their JSON text, so 5 becomes "5".
      for (auto& [k, v] : entry["params"].items()) params[k] = v.is_string() ? v : nlohmann::json(v.dump());
    }
    CloudStore::Transaction one(*store_);
    nlohmann::json entryBody = entry.value("body", nlohmann::json::object());
    // A null body is treated like an absent one.
    if (entryBody.is_null()) entryBody = nlohmann::json::object();
    // Entries pass no If-Modified-Since, so a GET inside a batch never answers 304.
    Answer a = route(entry["method"].get<std::string>(), entry["path"].get<std::string>(), params,
                     entryBody, {}, caller);
    // Each entry's answer body goes under "success" or "error" by its status, while the batch
    // itself always answers 200.
    if (a.status >= 200 && a.status < 300) {
      one.commit();
      out.push_back({{"success", a.body}});
    } else {
      out.push_back({{"error", a.body}});
    }
  }
  all.commit();
  return Answer{200, out, {}};
}

}  // namespace orvik::cloud
