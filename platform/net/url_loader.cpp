#include "platform/net/url_loader.h"

#include <chrono>
#include <cmath>
#include <mutex>

#include "platform/device/device.h"
#include "platform/net/cookie_storage.h"
#include "platform/net/curl_url_loader.h"
#include "platform/net/url_cache.h"
#include "platform/net/url_parts.h"
#include "platform/runtime/clock.h"
#include "platform/runtime/run_loop.h"
#include "platform/runtime/trace.h"

namespace platform {
namespace {

using net_internal::AsciiLower;
using net_internal::EqualsIgnoreCase;
using net_internal::ResolveURL;
using net_internal::SplitURL;
using net_internal::TrimSpaces;

const char* MessageFor(int64_t code) {
  switch (code) {
    case kURLErrorCancelled: return "cancelled";
    case kURLErrorBadURL: return "bad URL";
    case kURLErrorTimedOut: return "The request timed out.";
    case kURLErrorUnsupportedURL: return "unsupported URL";
    case kURLErrorCannotFindHost: return "A server with the specified hostname could not be found.";
    case kURLErrorCannotConnectToHost: return "Could not connect to the server.";
    case kURLErrorNetworkConnectionLost: return "The network connection was lost.";
    case kURLErrorHTTPTooManyRedirects: return "too many HTTP redirects";
    case kURLErrorResourceUnavailable: return "resource unavailable";
    case kURLErrorNotConnectedToInternet: return "The Internet connection appears to be offline.";
    case kURLErrorRedirectToNonExistentLocation: return "redirect to non-existent location";
    case kURLErrorAppTransportSecurityRequiresSecureConnection:
      return "The resource could not be loaded because the App Transport Security policy "
             "requires the use of a secure connection.";
    case kURLErrorDataLengthExceedsMaximum: return "resource exceeds maximum size";
    case kURLErrorBadServerResponse: return "bad server response";
    case kURLErrorSecureConnectionFailed:
      return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case kURLErrorServerCertificateUntrusted: return "The certificate for this server is invalid.";
    default: return "unknown error";
  }
}

bool IsTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!IsTokenChar(c)) return false;
  }
  return true;
}

// What would let a caller smuggle another header or request onto the wire.
std::optional<std::string> HeaderProblem(const URLRequest& request) {
  if (!IsToken(request.method)) return "invalid HTTP method \"" + request.method + "\"";
  for (const auto& [name, value] : request.headers.fields()) {
    if (!IsToken(name)) return "invalid header field name \"" + name + "\"";
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
      return "invalid value for header field \"" + name + "\"";
    }
  }
  return std::nullopt;
}

bool IsRedirectStatus(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

struct CacheControl {
  bool noStore = false;
  bool noCache = false;
  std::optional<double> maxAge;
};

CacheControl ParseCacheControl(const HTTPHeaders& headers) {
  CacheControl cc;
  auto value = headers.get("Cache-Control");
  if (!value) {
    if (auto pragma = headers.get("Pragma"); pragma && EqualsIgnoreCase(TrimSpaces(*pragma), "no-cache")) {
      cc.noCache = true;
    }
    return cc;
  }
  std::string_view rest = *value;
  while (!rest.empty()) {
    size_t comma = rest.find(',');
    std::string_view directive = TrimSpaces(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    size_t eq = directive.find('=');
    std::string name = AsciiLower(TrimSpaces(directive.substr(0, eq)));
    if (name == "no-store") {
      cc.noStore = true;
    } else if (name == "no-cache") {
      cc.noCache = true;
    } else if (name == "max-age" && eq != std::string_view::npos) {
      std::string number(TrimSpaces(directive.substr(eq + 1)));
      try {
        size_t used = 0;
        double seconds = std::stod(number, &used);
        if (used == number.size() && std::isfinite(seconds)) cc.maxAge = seconds;
      } catch (...) {
      }
    }
  }
  return cc;
}

std::mutex gSharedMu;
std::shared_ptr<URLLoader> gShared;  // guarded by gSharedMu

}  // namespace

Error MakeURLError(int64_t code, std::string_view failingURL, std::string_view detail) {
  Dictionary info;
  info.set(kLocalizedDescriptionKey, MessageFor(code));
  if (!failingURL.empty()) info.set(kURLErrorFailingURLStringErrorKey, std::string(failingURL));
  if (!detail.empty()) info.set("NSDebugDescription", std::string(detail));
  return Error(kURLErrorDomain, code, std::move(info));
}


// One load from start to its single onComplete: validation, cache, network
// switch, cookies, redirects and the trace, around the implementation's
// exchanges (one per redirect hop).
class URLLoad final : public URLLoadHandle, public std::enable_shared_from_this<URLLoad> {
 public:
  URLLoad(std::shared_ptr<URLLoader> loader, URLRequest request, URLLoadCallbacks callbacks)
      : loader_(std::move(loader)),
        request_(WithoutBody(request)),
        current_(std::move(request)),
        callbacks_(std::move(callbacks)),
        explicitCookie_(request_.headers.contains("Cookie")),
        cookies_(loader_->cookieStorage()),
        cache_(loader_->cache()) {}

  void begin();
  void cancel() override;

  // A copy of everything but the body: an upload's body is megabytes, and
  // the load keeps it once (in current_).
  static URLRequest WithoutBody(URLRequest& request) {
    Data body = std::move(request.body);
    URLRequest head = request;
    request.body = std::move(body);
    return head;
  }
  bool isFinished() const override {
    std::lock_guard lock(mu_);
    return finished_;
  }

  // The sink of one hop; calls from a hop that is over are ignored.
  class HopSink final : public URLLoader::ExchangeSink {
   public:
    HopSink(std::shared_ptr<URLLoad> load, uint64_t hop) : load_(std::move(load)), hop_(hop) {}
    bool onHead(HTTPURLResponse head) override { return load_->onHead(hop_, std::move(head)); }
    bool onBody(std::span<const uint8_t> chunk) override { return load_->onBody(hop_, chunk); }
    void onSent(int64_t sent, int64_t total) override { load_->onSent(hop_, sent, total); }
    void onDone(std::optional<Error> error) override { load_->onDone(hop_, std::move(error)); }
    void releaseWork() override {
      std::lock_guard lock(load_->workMu_);
      load_->work_.reset();
    }
    void holdWork() override {
      std::lock_guard lock(load_->workMu_);
      if (!load_->workDone_ && !load_->work_) load_->work_.emplace(RunLoop::main());
    }

   private:
    std::shared_ptr<URLLoad> load_;
    uint64_t hop_;
  };

 private:
  // Everything below runs with mu_ held.
  void fail(int64_t code, std::string_view detail = {}) {
    finish(MakeURLError(code, current_.url, detail));
  }
  void failLater(int64_t code, std::string detail = {});
  void serveFromCacheLater(CachedURLResponse entry);
  void startHop();
  bool onHead(uint64_t hop, HTTPURLResponse head);
  bool onBody(uint64_t hop, std::span<const uint8_t> chunk);
  void onSent(uint64_t hop, int64_t sent, int64_t total);
  void onDone(uint64_t hop, std::optional<Error> error);
  bool followRedirect();
  void finish(std::optional<Error> error, bool fromCache = false);

  const std::shared_ptr<URLLoader> loader_;
  const URLRequest request_;  // as asked, without its body

  // Recursive: a callback may cancel its own load on the worker thread, and
  // cancel() from another thread must wait for a callback in progress.
  mutable std::recursive_mutex mu_;
  // Guarded by mu_.
  URLRequest current_;  // the request of the present hop, with the body
  URLLoadCallbacks callbacks_;
  const bool explicitCookie_;
  // Those of the app running when the load began.
  const std::shared_ptr<CookieStorage> cookies_;
  const std::shared_ptr<URLCache> cache_;
  // Apart from mu_, so that the main loop resuming a parked exchange never
  // waits for a callback running on the worker.
  std::mutex workMu_;
  std::optional<WorkScope> work_;  // guarded by workMu_
  bool workDone_ = false;          // guarded by workMu_
  std::chrono::steady_clock::time_point started_;
  double timeout_ = 0;  // the whole load's, in seconds
  std::shared_ptr<URLLoader::Exchange> exchange_;
  uint64_t hop_ = 0;
  int redirects_ = 0;
  std::optional<std::string> redirectTo_;  // set while draining a redirect's body
  int redirectStatus_ = 0;
  bool badRedirect_ = false;
  bool cancelled_ = false;
  bool finished_ = false;
  bool responded_ = false;
  HTTPURLResponse response_;
  bool collecting_ = false;  // gathering the body for the cache
  Data collected_;
  uint64_t received_ = 0;    // body bytes of the answer so far
  bool tooLarge_ = false;    // the answer went over maxResponseBytes
};

void URLLoad::begin() {
  std::lock_guard lock(mu_);
  started_ = std::chrono::steady_clock::now();
  {
    std::lock_guard workLock(workMu_);
    work_.emplace(RunLoop::main());
  }

  auto parts = SplitURL(request_.url);
  if (!parts) return failLater(kURLErrorBadURL);
  if (parts->scheme != "http" && parts->scheme != "https") return failLater(kURLErrorUnsupportedURL);
  if (auto problem = HeaderProblem(request_)) return failLater(kURLErrorBadURL, *problem);
  if (!(current_.timeoutInterval > 0) || !std::isfinite(current_.timeoutInterval)) {
    current_.timeoutInterval = URLRequest::kDefaultTimeoutInterval;
  }
  timeout_ = current_.timeoutInterval;

  const bool isGet = request_.method == "GET";
  const auto policy = request_.cachePolicy;
  if (policy == URLRequestCachePolicy::kReturnCacheDataElseLoad ||
      policy == URLRequestCachePolicy::kReturnCacheDataDontLoad) {
    if (auto entry = isGet ? cache_->cachedResponse(request_.url) : std::nullopt) {
      return serveFromCacheLater(std::move(*entry));
    }
    if (policy == URLRequestCachePolicy::kReturnCacheDataDontLoad) {
      return failLater(kURLErrorResourceUnavailable, "no cached answer");
    }
  } else if (policy == URLRequestCachePolicy::kUseProtocolCachePolicy && isGet) {
    if (auto entry = cache_->cachedResponse(request_.url)) {
      CacheControl cc = ParseCacheControl(entry->response.headers);
      if (!cc.noCache && cc.maxAge && DeviceClock().now() - entry->storedAt < *cc.maxAge) {
        return serveFromCacheLater(std::move(*entry));
      }
    }
  }

  // A phone in flight mode fails at once, without touching the network.
  if (auto device = Device::current(); device && device->networkState() == NetworkState::kOff) {
    return failLater(kURLErrorNotConnectedToInternet);
  }
  startHop();
}

void URLLoad::failLater(int64_t code, std::string detail) {
  loader_->post([self = shared_from_this(), code, detail = std::move(detail)] {
    std::lock_guard lock(self->mu_);
    if (self->finished_) return;
    if (self->cancelled_) return self->fail(kURLErrorCancelled);
    self->fail(code, detail);
  });
}

void URLLoad::serveFromCacheLater(CachedURLResponse entry) {
  loader_->post([self = shared_from_this(), entry = std::move(entry)] {
    std::lock_guard lock(self->mu_);
    if (self->finished_) return;
    if (!self->cancelled_) {
      self->response_ = entry.response;
      if (self->callbacks_.onResponse) self->callbacks_.onResponse(self->response_);
    }
    if (!self->cancelled_ && !entry.body.empty() && self->callbacks_.onData) {
      self->callbacks_.onData(entry.body);
    }
    if (self->cancelled_) return self->fail(kURLErrorCancelled);
    self->finish(std::nullopt, /*fromCache=*/true);
  });
}

void URLLoad::startHop() {
  // The hop is current_ itself, set up for it: its body is not copied once
  // more on the way to the transport.
  // The time-out bounds the whole load: each hop gets what is left of it,
  // and the transport holds the hop to that.
  if (redirects_ > 0) {
    std::chrono::duration<double> spent = std::chrono::steady_clock::now() - started_;
    current_.timeoutInterval = timeout_ - spent.count();
    if (current_.timeoutInterval <= 0) return fail(kURLErrorTimedOut);
  }
  if (request_.shouldHandleCookies && !explicitCookie_) {
    current_.headers.remove("Cookie");
    if (auto cookie = cookies_->cookieHeaderForURL(current_.url)) {
      current_.headers.set("Cookie", std::move(*cookie));
    }
  }
  redirectTo_.reset();
  badRedirect_ = false;
  auto sink = std::make_shared<HopSink>(shared_from_this(), ++hop_);
  exchange_ = loader_->startExchange(current_, std::move(sink));
}

void URLLoad::cancel() {
  std::shared_ptr<URLLoader::Exchange> exchange;
  {
    std::lock_guard lock(mu_);
    if (finished_ || cancelled_) return;
    cancelled_ = true;
    exchange = exchange_;
  }
  // Without an exchange the answer is already queued on the worker, which
  // sees the flag; with one, the exchange ends and reports onDone.
  if (exchange) exchange->cancel();
}

bool URLLoad::onHead(uint64_t hop, HTTPURLResponse head) {
  std::lock_guard lock(mu_);
  if (hop != hop_ || finished_ || cancelled_) return false;
  head.url = current_.url;
  if (request_.shouldHandleCookies) {
    cookies_->storeCookiesFromResponse(current_.url, head.headers);
  }
  if (IsRedirectStatus(head.statusCode)) {
    if (auto location = head.headers.get("Location")) {
      // The body of a redirect is drained (so the connection can be reused)
      // and then dropped.
      redirectStatus_ = head.statusCode;
      if (auto target = ResolveURL(current_.url, TrimSpaces(*location))) {
        redirectTo_ = std::move(*target);
      } else {
        badRedirect_ = true;
      }
      return true;
    }
  }
  response_ = std::move(head);
  responded_ = true;
  if (request_.method == "GET" && response_.statusCode == 200) {
    CacheControl cc = ParseCacheControl(response_.headers);
    CacheControl asked = ParseCacheControl(request_.headers);
    collecting_ = !cc.noStore && !asked.noStore;
  }
  if (callbacks_.onResponse) callbacks_.onResponse(response_);
  return !cancelled_;
}

bool URLLoad::onBody(uint64_t hop, std::span<const uint8_t> chunk) {
  std::lock_guard lock(mu_);
  if (hop != hop_ || finished_ || cancelled_) return false;
  if (!responded_) return true;  // a redirect's body
  received_ += chunk.size();
  if (received_ > loader_->options().maxResponseBytes) {
    // Refused before it is read whole; the transport stops and onDone
    // reports why.
    tooLarge_ = true;
    return false;
  }
  if (collecting_) {
    if (collected_.size() + chunk.size() > cache_->maxEntrySize()) {
      collecting_ = false;
      Data().swap(collected_);
    } else {
      collected_.insert(collected_.end(), chunk.begin(), chunk.end());
    }
  }
  if (callbacks_.onData && !chunk.empty()) callbacks_.onData(chunk);
  return !cancelled_;
}

void URLLoad::onSent(uint64_t hop, int64_t sent, int64_t total) {
  std::lock_guard lock(mu_);
  if (hop != hop_ || finished_ || cancelled_) return;
  if (callbacks_.onUploadProgress) callbacks_.onUploadProgress(sent, total);
}

void URLLoad::onDone(uint64_t hop, std::optional<Error> error) {
  std::lock_guard lock(mu_);
  if (hop != hop_ || finished_) return;
  exchange_.reset();
  if (cancelled_) return fail(kURLErrorCancelled);
  if (tooLarge_ || (error && error->is(kURLErrorDomain, kURLErrorDataLengthExceedsMaximum))) {
    return fail(kURLErrorDataLengthExceedsMaximum,
                "the answer is longer than " +
                    std::to_string(loader_->options().maxResponseBytes) + " bytes");
  }
  if (error) return finish(std::move(error));
  if (badRedirect_) return fail(kURLErrorRedirectToNonExistentLocation);
  if (redirectTo_) {
    if (followRedirect()) startHop();
    return;
  }
  if (!responded_) return fail(kURLErrorBadServerResponse, "no answer head");
  if (collecting_) {
    cache_->storeCachedResponse(
        request_.url, CachedURLResponse{response_, std::move(collected_), DeviceClock().now()});
  }
  finish(std::nullopt);
}

bool URLLoad::followRedirect() {
  if (++redirects_ > loader_->options().maxRedirects) {
    fail(kURLErrorHTTPTooManyRedirects);
    return false;
  }
  auto from = SplitURL(current_.url);
  auto to = SplitURL(*redirectTo_);
  if (!to) {
    fail(kURLErrorRedirectToNonExistentLocation);
    return false;
  }
  if (to->scheme != "http" && to->scheme != "https") {
    current_.url = *redirectTo_;
    fail(kURLErrorUnsupportedURL);
    return false;
  }
  // Once secure, a load never goes on in the clear.
  if (from && from->scheme == "https" && to->scheme == "http") {
    current_.url = *redirectTo_;
    fail(kURLErrorAppTransportSecurityRequiresSecureConnection,
         "a redirect from https to http is not followed");
    return false;
  }
  // Browsers (and phones) turn a POST into a GET on 301/302, and anything
  // but HEAD into a GET on 303; 307/308 resend the request as it was.
  URLRequest next = current_;
  next.url = *redirectTo_;
  const bool toGet = (redirectStatus_ == 303 && next.method != "HEAD") ||
                     ((redirectStatus_ == 301 || redirectStatus_ == 302) && next.method == "POST");
  if (toGet) {
    next.method = "GET";
    next.body.clear();
    next.headers.remove("Content-Type");
    next.headers.remove("Content-Length");
  }
  if (!from || from->host != to->host || from->port != to->port || from->scheme != to->scheme) {
    // Credentials and whatever the caller bound to the origin stay there.
    next.headers.remove("Authorization");
    next.headers.remove("Proxy-Authorization");
    if (explicitCookie_) next.headers.remove("Cookie");
    for (const auto& name : next.originBoundHeaders) next.headers.remove(name);
  }
  current_ = std::move(next);
  return true;
}

void URLLoad::finish(std::optional<Error> error, bool fromCache) {
  finished_ = true;
  exchange_.reset();
  if (error && error->domain() == kURLErrorDomain &&
      !error->userInfo().contains(kURLErrorFailingURLStringErrorKey)) {
    error->userInfo().set(kURLErrorFailingURLStringErrorKey, current_.url);
  }
  auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_);
  Dictionary fields{{"method", request_.method}, {"url", RedactURLForTrace(request_.url)}};
  if (error) {
    fields.set("error", error->code());
  } else {
    fields.set("status", response_.statusCode);
  }
  fields.set("ms", static_cast<int64_t>(std::llround(ms.count())));
  if (fromCache) fields.set("cached", true);
  Trace::shared().emit("http", std::move(fields));

  // Moved out first: the callbacks may hold the last reference to their
  // owner, and must not run twice.
  URLLoadCallbacks callbacks = std::move(callbacks_);
  callbacks_ = {};
  if (callbacks.onComplete) callbacks.onComplete(error);
  // Released only now, so the main loop waits for whatever onComplete posted.
  std::lock_guard workLock(workMu_);
  workDone_ = true;
  work_.reset();
}

URLLoader::URLLoader(URLLoaderOptions options)
    : options_(std::move(options)) {}

std::shared_ptr<CookieStorage> URLLoader::cookieStorage() const {
  return options_.cookies ? options_.cookies : CookieStorage::shared();
}

std::shared_ptr<URLCache> URLLoader::cache() const {
  return options_.cache ? options_.cache : URLCache::shared();
}

URLLoader::~URLLoader() = default;

std::shared_ptr<URLLoader> URLLoader::shared() {
  std::lock_guard lock(gSharedMu);
  if (!gShared) gShared = CurlURLLoader::Create();
  return gShared;
}

void URLLoader::setShared(std::shared_ptr<URLLoader> loader) {
  std::shared_ptr<URLLoader> old;
  std::lock_guard lock(gSharedMu);
  old = std::exchange(gShared, std::move(loader));
}

std::shared_ptr<URLLoadHandle> URLLoader::start(URLRequest request, URLLoadCallbacks callbacks) {
  auto load = std::make_shared<URLLoad>(shared_from_this(), std::move(request), std::move(callbacks));
  load->begin();
  return load;
}

std::shared_ptr<URLLoadHandle> URLLoader::load(URLRequest request, URLLoadCompletion completion) {
  auto result = std::make_shared<URLLoadResult>();
  URLLoadCallbacks callbacks;
  callbacks.onResponse = [result](const HTTPURLResponse& response) { result->response = response; };
  callbacks.onData = [result](std::span<const uint8_t> chunk) {
    result->body.insert(result->body.end(), chunk.begin(), chunk.end());
  };
  callbacks.onComplete = [result, completion = std::move(completion)](const std::optional<Error>& error) {
    if (!completion) return;
    if (error) {
      completion(*error);
    } else {
      completion(std::move(*result));
    }
  };
  return start(std::move(request), std::move(callbacks));
}

}  // namespace platform
