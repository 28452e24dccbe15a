#include "platform/net/curl_url_loader.h"

#include <curl/curl.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/net/host_routes.h"
#include "platform/net/url_parts.h"

namespace platform {
namespace {

using net_internal::TrimSpaces;

void EnsureCurlGlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The one place a libcurl result becomes the error a phone would report.
int64_t URLErrorCodeFor(CURLcode code) {
  switch (code) {
    // Only http and https URLs reach libcurl (the loader refuses others), so
    // an unsupported protocol is an answer that is not HTTP (HTTP/0.9 or
    // some other protocol's greeting).
    case CURLE_UNSUPPORTED_PROTOCOL: return kURLErrorBadServerResponse;
    case CURLE_URL_MALFORMAT: return kURLErrorBadURL;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST: return kURLErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT: return kURLErrorCannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT: return kURLErrorTimedOut;
    case CURLE_PEER_FAILED_VERIFICATION: return kURLErrorServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_USE_SSL_FAILED: return kURLErrorSecureConnectionFailed;
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return kURLErrorNetworkConnectionLost;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING: return kURLErrorBadServerResponse;
    case CURLE_TOO_MANY_REDIRECTS: return kURLErrorHTTPTooManyRedirects;
    case CURLE_FILESIZE_EXCEEDED: return kURLErrorDataLengthExceedsMaximum;
    default: return kURLErrorUnknown;
  }
}

std::string LoopbackNoProxyList() {
  std::string list = "localhost,127.0.0.1,::1";
  for (const char* name : {"NO_PROXY", "no_proxy"}) {
    if (const char* value = std::getenv(name); value && *value) {
      list += ',';
      list += value;
      break;
    }
  }
  return list;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

// Everything the worker thread needs, shared with it so that the loader may
// even be destroyed from one of its own callbacks.
namespace {

class CurlEngineState : public std::enable_shared_from_this<CurlEngineState> {
 public:
  class Transfer;

  CurlEngineState(CurlOptions options, uint64_t maxResponseBytes)
      : options_(std::move(options)),
        maxResponseBytes_(maxResponseBytes),
        noProxy_(LoopbackNoProxyList()) {
    EnsureCurlGlobalInit();
    multi_ = curl_multi_init();
    // As a phone does, at most six connections per host; more loads to the
    // same host wait for a free one (a burst beyond that also overflows the
    // small listen backlog of simple servers, costing a SYN retry).
    if (multi_) curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, 6L);
  }
  ~CurlEngineState() {
    for (CURL* easy : idleHandles_) curl_easy_cleanup(easy);
    if (multi_) curl_multi_cleanup(multi_);
  }

  std::shared_ptr<Transfer> add(const URLRequest& request,
                                std::shared_ptr<URLLoader::ExchangeSink> sink);
  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mu_);
      tasks_.push_back(std::move(task));
    }
    wake();
  }
  void requestCancel(std::shared_ptr<Transfer> transfer) {
    {
      std::lock_guard lock(mu_);
      toCancel_.push_back(std::move(transfer));
    }
    wake();
  }
  void stop() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    wake();
  }
  void run();

 private:
  void wake() {
    if (multi_) curl_multi_wakeup(multi_);
  }
  void activate(const std::shared_ptr<Transfer>& transfer);
  void complete(const std::shared_ptr<Transfer>& transfer, std::optional<Error> error);
  void completeFromCurl(CURL* easy, CURLcode code);

  // An easy handle for a transfer: one a finished transfer gave back (its
  // buffers already made), else a new one. Worker thread only.
  CURL* takeHandle();
  void giveBack(CURL* easy);

  const CurlOptions options_;
  const uint64_t maxResponseBytes_;
  const std::string noProxy_;  // the loopback addresses and the environment's list
  CURLM* multi_ = nullptr;

  std::mutex mu_;
  // Guarded by mu_.
  std::deque<std::function<void()>> tasks_;
  std::vector<std::shared_ptr<Transfer>> toAdd_;
  std::vector<std::shared_ptr<Transfer>> toCancel_;
  bool stopping_ = false;

  // Worker thread only.
  std::map<CURL*, std::shared_ptr<Transfer>> active_;
  std::vector<CURL*> idleHandles_;
};

class CurlEngineState::Transfer final : public URLLoader::Exchange {
 public:
  Transfer(std::weak_ptr<CurlEngineState> engine, URLRequest request,
           std::shared_ptr<URLLoader::ExchangeSink> sink)
      : engine_(std::move(engine)), request_(std::move(request)), sink_(std::move(sink)) {
    // Routes are read when the load starts, on the caller's thread: the
    // device that asked is the one whose network carries the load.
    if (auto routes = HostRoutes::current()) route_ = routes->routeFor(request_.url);
  }
  ~Transfer() override {
    if (easy_) curl_easy_cleanup(easy_);
  }

  void cancel() override {
    if (auto engine = engine_.lock()) {
      engine->requestCancel(std::static_pointer_cast<Transfer>(shared_from_this_()));
    }
  }

  // Sets `easy` up for the request (the transfer holds it from here on); an
  // error when libcurl refuses the request.
  std::optional<Error> setUp(CURL* easy, const CurlOptions& options, uint64_t maxResponseBytes,
                             const std::string& noProxy);

  std::weak_ptr<Transfer> self_;
  std::weak_ptr<CurlEngineState> engine_;
  const URLRequest request_;
  const std::shared_ptr<URLLoader::ExchangeSink> sink_;
  CURL* easy_ = nullptr;  // the engine's while the transfer runs
  std::optional<HostRoutes::Route> route_;
  std::unique_ptr<curl_slist, SlistDeleter> connectTo_;
  std::unique_ptr<curl_slist, SlistDeleter> headerList_;
  char errorBuffer_[CURL_ERROR_SIZE] = {};

  // Worker thread only.
  bool done_ = false;
  bool headDelivered_ = false;
  bool aborted_ = false;  // the sink declined more
  bool endedAtHead_ = false;  // a bodiless answer, complete at its head
  HTTPURLResponse head_;

 private:
  std::shared_ptr<Transfer> shared_from_this_() { return self_.lock(); }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user);
  static size_t OnWrite(char* data, size_t size, size_t count, void* user);
  // Reports how much of the body has been sent (upload progress).
  static int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t ultotal, curl_off_t ulnow);
  curl_off_t lastUp_ = 0;  // worker thread only

 public:
  bool deliverHead();
};

std::optional<Error> CurlEngineState::Transfer::setUp(CURL* easy, const CurlOptions& options,
                                                      uint64_t maxResponseBytes,
                                                      const std::string& noProxy) {
  easy_ = easy;
  if (!easy_) return MakeURLError(kURLErrorUnknown, request_.url, "curl_easy_init failed");
  CURLcode rc = CURLE_OK;
  auto set = [&](CURLoption option, auto value) {
    if (rc == CURLE_OK) rc = curl_easy_setopt(easy_, option, value);
  };
  set(CURLOPT_URL, request_.url.c_str());
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_ERRORBUFFER, errorBuffer_);
  // Redirects are the loader's business: each hop must store and send
  // cookies and be counted.
  set(CURLOPT_FOLLOWLOCATION, 0L);
  set(CURLOPT_SSL_VERIFYPEER, 1L);
  set(CURLOPT_SSL_VERIFYHOST, 2L);
  if (options.caFile) set(CURLOPT_CAINFO, options.caFile->c_str());
  if (route_) {
    // A routed host is a loopback server signed by the device's own
    // authority: the connection goes there directly, checked against it.
    connectTo_.reset(curl_slist_append(nullptr, route_->connectTo.c_str()));
    set(CURLOPT_CONNECT_TO, connectTo_.get());
    if (route_->trustedCAFile) set(CURLOPT_CAINFO, route_->trustedCAFile->c_str());
  }
  // A proxy from the environment serves the outside world; loopback servers
  // (the local backend, the demo site) are always reached directly.
  set(CURLOPT_NOPROXY, route_ ? "*" : noProxy.c_str());

  // The request's time-out bounds the whole exchange, so a server that
  // trickles its answer cannot hold it open; libcurl enforces it.
  auto millis = std::max(1L, static_cast<long>(std::llround(request_.timeoutInterval * 1000.0)));
  set(CURLOPT_TIMEOUT_MS, millis);
  set(CURLOPT_CONNECTTIMEOUT_MS, millis);
  // An answer that announces a length over the limit is refused before its
  // body is read; one that does not is cut off by the loader's body count.
  set(CURLOPT_MAXFILESIZE_LARGE,
      static_cast<curl_off_t>(std::min<uint64_t>(maxResponseBytes, INT64_MAX)));

  const std::string& method = request_.method;
  if (method == "HEAD") {
    set(CURLOPT_NOBODY, 1L);
  } else if (method == "GET" && request_.body.empty()) {
    set(CURLOPT_HTTPGET, 1L);
  } else {
    if (method != "POST") set(CURLOPT_CUSTOMREQUEST, method.c_str());
    if (method == "POST" || !request_.body.empty()) {
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
      set(CURLOPT_POSTFIELDS, request_.body.empty()
                                   ? ""
                                   : reinterpret_cast<const char*>(request_.body.data()));
    }
  }

  curl_slist* list = nullptr;
  auto append = [&](const std::string& line) {
    if (curl_slist* next = curl_slist_append(list, line.c_str())) list = next;
  };
  for (const auto& [name, value] : request_.headers.fields()) {
    // "Name;" is how libcurl is told to send a header with an empty value.
    append(value.empty() ? name + ";" : name + ": " + value);
  }
  // A phone never waits for "100 Continue" before sending a body.
  if (!request_.headers.contains("Expect")) append("Expect:");
  headerList_.reset(list);
  set(CURLOPT_HTTPHEADER, list);
  // Decoded bodies, as a phone delivers them, unless the caller negotiates.
  if (!request_.headers.contains("Accept-Encoding")) set(CURLOPT_ACCEPT_ENCODING, "");

  set(CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  set(CURLOPT_HEADERDATA, this);
  set(CURLOPT_WRITEFUNCTION, &Transfer::OnWrite);
  set(CURLOPT_WRITEDATA, this);
  set(CURLOPT_NOPROGRESS, 0L);
  set(CURLOPT_XFERINFOFUNCTION, &Transfer::OnProgress);
  set(CURLOPT_XFERINFODATA, this);
  if (rc != CURLE_OK) {
    return MakeURLError(URLErrorCodeFor(rc), request_.url, curl_easy_strerror(rc));
  }
  return std::nullopt;
}

bool CurlEngineState::Transfer::deliverHead() {
  headDelivered_ = true;
  if (!sink_->onHead(head_)) aborted_ = true;
  return !aborted_;
}

size_t CurlEngineState::Transfer::OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t length = size * count;
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);

  if (line.starts_with("HTTP/")) {
    // A new answer head (after an interim "100 Continue" one, say).
    t->head_ = HTTPURLResponse{};
    size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      std::string_view rest = line.substr(space + 1);
      int status = 0;
      std::from_chars(rest.data(), rest.data() + std::min<size_t>(rest.size(), 3), status);
      t->head_.statusCode = status;
    }
    return length;
  }
  if (line.empty()) {
    if (t->head_.statusCode >= 100 && t->head_.statusCode < 200) return length;
    if (!t->deliverHead()) return 0;
    if (t->head_.statusCode == 204 || t->head_.statusCode == 304) {
      // These answers end at their head, whatever it announces. Bytes a
      // server sends after one would otherwise be read as the answer to the
      // next request on the connection, so the exchange ends here and
      // libcurl closes the connection instead of keeping it.
      t->endedAtHead_ = true;
      return 0;
    }
    return length;
  }
  if ((line.front() == ' ' || line.front() == '\t') && !t->head_.headers.empty()) {
    // An obsolete folded continuation of the previous field.
    auto fields = t->head_.headers.fields();
    auto& last = fields.back();
    last.second += ' ';
    last.second += TrimSpaces(line);
    t->head_.headers.clear();
    for (auto& [n, v] : fields) t->head_.headers.add(std::move(n), std::move(v));
    return length;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return length;
  t->head_.headers.add(std::string(TrimSpaces(line.substr(0, colon))),
                       std::string(TrimSpaces(line.substr(colon + 1))));
  return length;
}

size_t CurlEngineState::Transfer::OnWrite(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t length = size * count;
  if (t->aborted_) return 0;
  if (!t->headDelivered_) {
    long status = 0;
    curl_easy_getinfo(t->easy_, CURLINFO_RESPONSE_CODE, &status);
    if (t->head_.statusCode == 0) t->head_.statusCode = static_cast<int>(status);
    if (!t->deliverHead()) return 0;
  }
  if (!t->sink_->onBody({reinterpret_cast<const uint8_t*>(data), length})) {
    t->aborted_ = true;
    return 0;
  }
  return length;
}

int CurlEngineState::Transfer::OnProgress(void* user, curl_off_t, curl_off_t,
                                          curl_off_t ultotal, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  if (ulnow != t->lastUp_ && ultotal > 0) {
    t->lastUp_ = ulnow;
    t->sink_->onSent(ulnow, ultotal);
  }
  return 0;
}

std::shared_ptr<CurlEngineState::Transfer> CurlEngineState::add(
    const URLRequest& request, std::shared_ptr<URLLoader::ExchangeSink> sink) {
  auto transfer = std::make_shared<Transfer>(weak_from_this(), request, std::move(sink));
  transfer->self_ = transfer;
  {
    std::lock_guard lock(mu_);
    toAdd_.push_back(transfer);
  }
  wake();
  return transfer;
}

CURL* CurlEngineState::takeHandle() {
  if (idleHandles_.empty()) return curl_easy_init();
  CURL* easy = idleHandles_.back();
  idleHandles_.pop_back();
  return easy;
}

void CurlEngineState::giveBack(CURL* easy) {
  // Enough for the loads a client keeps in flight; more are made and
  // dropped as bursts come and go.
  constexpr size_t kMostIdleHandles = 16;
  if (idleHandles_.size() >= kMostIdleHandles) return curl_easy_cleanup(easy);
  // Back to the defaults: nothing of one load reaches the next (connections
  // and the DNS cache live in the multi handle, not here).
  curl_easy_reset(easy);
  idleHandles_.push_back(easy);
}

void CurlEngineState::activate(const std::shared_ptr<Transfer>& transfer) {
  if (auto error = transfer->setUp(takeHandle(), options_, maxResponseBytes_, noProxy_)) {
    return complete(transfer, std::move(error));
  }
  CURLMcode rc = curl_multi_add_handle(multi_, transfer->easy_);
  if (rc != CURLM_OK) {
    return complete(transfer, MakeURLError(kURLErrorUnknown, transfer->request_.url,
                                           curl_multi_strerror(rc)));
  }
  active_[transfer->easy_] = transfer;
}

void CurlEngineState::complete(const std::shared_ptr<Transfer>& transfer,
                               std::optional<Error> error) {
  if (transfer->done_) return;
  transfer->done_ = true;
  if (transfer->easy_) {
    if (active_.erase(transfer->easy_) > 0) curl_multi_remove_handle(multi_, transfer->easy_);
    giveBack(std::exchange(transfer->easy_, nullptr));
  }
  transfer->sink_->onDone(std::move(error));
}

void CurlEngineState::completeFromCurl(CURL* easy, CURLcode code) {
  auto it = active_.find(easy);
  if (it == active_.end()) return;
  auto transfer = it->second;
  if (code == CURLE_OK || transfer->endedAtHead_) {
    if (!transfer->headDelivered_) {
      // A body-less answer whose head libcurl did not end with a blank line.
      long status = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
      if (transfer->head_.statusCode == 0) transfer->head_.statusCode = static_cast<int>(status);
      transfer->deliverHead();
    }
    return complete(transfer, std::nullopt);
  }
  if (transfer->aborted_) {
    return complete(transfer, MakeURLError(kURLErrorCancelled, transfer->request_.url));
  }
  std::string detail = transfer->errorBuffer_[0] ? transfer->errorBuffer_ : curl_easy_strerror(code);
  complete(transfer, MakeURLError(URLErrorCodeFor(code), transfer->request_.url, detail));
}

void CurlEngineState::run() {
  // Writes to a socket the peer closed must fail, not kill the process.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  while (true) {
    std::deque<std::function<void()>> tasks;
    std::vector<std::shared_ptr<Transfer>> toAdd, toCancel;
    bool stopping;
    {
      std::lock_guard lock(mu_);
      tasks.swap(tasks_);
      toAdd.swap(toAdd_);
      toCancel.swap(toCancel_);
      stopping = stopping_;
    }
    for (auto& transfer : toAdd) activate(transfer);
    for (auto& transfer : toCancel) {
      complete(transfer, MakeURLError(kURLErrorCancelled, transfer->request_.url));
    }
    for (auto& task : tasks) task();
    // Dropped before waiting: a finished task may hold the last reference to
    // a load, and through it to the loader its owner is releasing.
    tasks.clear();
    toAdd.clear();
    toCancel.clear();
    if (stopping) {
      while (!active_.empty()) {
        auto transfer = active_.begin()->second;
        complete(transfer, MakeURLError(kURLErrorCancelled, transfer->request_.url));
      }
      std::lock_guard lock(mu_);
      if (tasks_.empty() && toAdd_.empty() && toCancel_.empty()) break;
      continue;
    }

    int running = 0;
    curl_multi_perform(multi_, &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
      if (msg->msg == CURLMSG_DONE) completeFromCurl(msg->easy_handle, msg->data.result);
    }

    // libcurl's own timers (time-outs included) say how long to wait; with
    // none, only a transfer's socket or a wake-up (new work, a cancel, the
    // stop) ends the wait.
    long curlMs = -1;
    curl_multi_timeout(multi_, &curlMs);
    const long waitMs = curlMs >= 0 ? std::min<long>(curlMs, INT_MAX) : INT_MAX;
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(waitMs), nullptr);
  }
}

}  // namespace

class CurlURLLoader::Engine {
 public:
  Engine(CurlOptions options, uint64_t maxResponseBytes)
      : state_(std::make_shared<CurlEngineState>(std::move(options), maxResponseBytes)) {
    thread_ = std::thread([state = state_] { state->run(); });
  }
  ~Engine() {
    state_->stop();
    // The last reference may go away inside one of our own callbacks.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
  const std::shared_ptr<CurlEngineState>& state() const { return state_; }

 private:
  std::shared_ptr<CurlEngineState> state_;
  std::thread thread_;
};

std::shared_ptr<CurlURLLoader> CurlURLLoader::Create(URLLoaderOptions options, CurlOptions curl) {
  return std::make_shared<CurlURLLoader>(std::move(options), std::move(curl));
}

CurlURLLoader::CurlURLLoader(URLLoaderOptions options, CurlOptions curl)
    : URLLoader(std::move(options)),
      engine_(std::make_unique<Engine>(std::move(curl), URLLoader::options().maxResponseBytes)) {}

CurlURLLoader::~CurlURLLoader() = default;

std::shared_ptr<URLLoader::Exchange> CurlURLLoader::startExchange(
    const URLRequest& request, std::shared_ptr<ExchangeSink> sink) {
  return engine_->state()->add(request, std::move(sink));
}

void CurlURLLoader::post(std::function<void()> task) { engine_->state()->post(std::move(task)); }

}  // namespace platform
