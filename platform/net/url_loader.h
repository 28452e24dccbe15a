// URL loading: the one way every HTTP user of the system (the web view, the
// cloud client, the share bridges' web requests) talks to a server.
//
// A load streams: the answer's head (onResponse), then its body in chunks
// (onData), then exactly one onComplete (no error on success). The loader
// itself follows redirects, keeps cookies, consults the URL cache, honours
// the device's network switch and traces every finished load, so that every
// implementation (libcurl, scripted) behaves the same to the layers above.
//
// Threads: callbacks arrive on the loader's worker thread, never on the
// thread that called start() and never inline from start() or cancel().
// Callers hop to the main loop or their own queue themselves. Callbacks of
// one load never overlap. Keep them short: they hold up the other loads.
//
// Cancel: once cancel() returns, no onResponse/onData of that load runs any
// more, and exactly one onComplete with kURLErrorCancelled follows (unless
// the load had already completed, in which case cancel does nothing). If a
// callback of the load is running on the worker thread, cancel() waits for
// it to return, so a callback must not block on a thread that may cancel.
//
// Device time: every load in flight holds a WorkScope on RunLoop::main(), so
// a manual-clock run waits for network answers before moving device time.
#ifndef ORVIK_PLATFORM_NET_URL_LOADER_H_
#define ORVIK_PLATFORM_NET_URL_LOADER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/foundation/error.h"
#include "platform/foundation/url.h"
#include "platform/net/http_url_response.h"
#include "platform/net/url_request.h"

namespace platform {

class CookieStorage;
class URLCache;

// URL error codes beyond those every layer uses (foundation/error.h).
inline constexpr int64_t kURLErrorHTTPTooManyRedirects = -1007;
inline constexpr int64_t kURLErrorResourceUnavailable = -1008;
inline constexpr int64_t kURLErrorRedirectToNonExistentLocation = -1010;
// A redirect from https to plain http: the load stays on secure connections.
inline constexpr int64_t kURLErrorAppTransportSecurityRequiresSecureConnection = -1022;
// The answer is longer than the loader accepts (URLLoaderOptions).
inline constexpr int64_t kURLErrorDataLengthExceedsMaximum = -1103;
// User-info key naming the URL that failed, as a phone sets it.
inline constexpr const char* kURLErrorFailingURLStringErrorKey = "NSErrorFailingURLStringKey";

// An error in kURLErrorDomain with the phone's message for `code`, the
// failing URL and, when given, a technical detail ("NSDebugDescription").
Error MakeURLError(int64_t code, std::string_view failingURL, std::string_view detail = {});

struct URLLoadCallbacks {
  // The final answer's head (redirects are followed, not reported).
  std::function<void(const HTTPURLResponse&)> onResponse;
  // The next piece of the body, already content-decoded.
  std::function<void(std::span<const uint8_t>)> onData;
  // Exactly once: nullopt when the whole body arrived, else why not.
  std::function<void(const std::optional<Error>&)> onComplete;
  // Bytes of the request body sent so far, of the total; only when the
  // count changes, never after onComplete.
  std::function<void(int64_t sent, int64_t total)> onUploadProgress;
};

// A load in flight. Dropping the handle does not cancel the load.
class URLLoadHandle {
 public:
  virtual ~URLLoadHandle() = default;
  virtual void cancel() = 0;
  // True once onComplete has been delivered.
  virtual bool isFinished() const = 0;
};

struct URLLoadResult {
  HTTPURLResponse response;
  Data body{};
};
using URLLoadCompletion = std::function<void(Result<URLLoadResult>)>;

struct URLLoaderOptions {
  // Null: those of the app running when each load begins
  // (CookieStorage::shared(), URLCache::shared()).
  std::shared_ptr<CookieStorage> cookies;
  std::shared_ptr<URLCache> cache;
  // Redirects followed before a load fails with kURLErrorHTTPTooManyRedirects.
  int maxRedirects = 16;
  // The longest answer body (after content decoding) a load accepts; a
  // longer one fails with kURLErrorDataLengthExceedsMaximum before it is read
  // whole (at once when the server announces its length).
  static constexpr uint64_t kDefaultMaxResponseBytes = 64ull << 20;  // 64 MiB
  uint64_t maxResponseBytes = kDefaultMaxResponseBytes;
};

// Create loaders with std::make_shared (loads keep their loader alive).
class URLLoader : public std::enable_shared_from_this<URLLoader> {
 public:
  explicit URLLoader(URLLoaderOptions options = {});
  virtual ~URLLoader();
  URLLoader(const URLLoader&) = delete;
  URLLoader& operator=(const URLLoader&) = delete;

  // The loader every layer uses unless given another: a CurlURLLoader made
  // on first use, or what setShared installed.
  static std::shared_ptr<URLLoader> shared();
  // Installs `loader` as the shared one (tests install a ScriptedURLLoader);
  // null goes back to the default.
  static void setShared(std::shared_ptr<URLLoader> loader);

  // Thread-safe. Bad input (an unparsable URL, a scheme other than http and
  // https) completes with kURLErrorBadURL / kURLErrorUnsupportedURL.
  std::shared_ptr<URLLoadHandle> start(URLRequest request, URLLoadCallbacks callbacks);
  // The whole answer at once; the completion runs on the worker thread like
  // every callback. An HTTP error status is an answer, not an error.
  std::shared_ptr<URLLoadHandle> load(URLRequest request, URLLoadCompletion completion);

  // What an implementation provides (see startExchange): one exchange, a
  // single request and its answer, with redirects not followed and no cookie
  // or cache handling. Only loaders and their transports use these.
  class ExchangeSink {
   public:
    virtual ~ExchangeSink() = default;
    // The answer's head (status, headers; url is left to the loader).
    // Returning false asks the transport to abort quietly: it then still
    // calls onDone once, with any error.
    virtual bool onHead(HTTPURLResponse head) = 0;
    virtual bool onBody(std::span<const uint8_t> chunk) = 0;
    // How much of the request body has gone out (transports that can tell).
    virtual void onSent(int64_t /*sent*/, int64_t /*total*/) {}
    // Exactly once per exchange, on the worker thread.
    virtual void onDone(std::optional<Error> error) = 0;
    // An exchange waiting for a timer on the main loop (a scripted delay)
    // must not count as outstanding work, or the loop would wait for itself:
    // it releases the load's work while parked and holds it again once the
    // main loop resumes it.
    virtual void releaseWork() = 0;
    virtual void holdWork() = 0;
  };
  class Exchange {
   public:
    virtual ~Exchange() = default;
    // Ends the exchange soon; onDone still follows, exactly once.
    virtual void cancel() = 0;
  };

  // The ones given in the options, else those of the running app.
  std::shared_ptr<CookieStorage> cookieStorage() const;
  std::shared_ptr<URLCache> cache() const;
  const URLLoaderOptions& options() const { return options_; }

 protected:
  // Both are called from any thread, including the worker thread itself,
  // and must not call back into the sink before returning.
  virtual std::shared_ptr<Exchange> startExchange(const URLRequest& request,
                                                  std::shared_ptr<ExchangeSink> sink) = 0;
  // Runs `task` on the worker thread (answers decided without an exchange:
  // cache hits and early errors).
  virtual void post(std::function<void()> task) = 0;

 private:
  friend class URLLoad;
  URLLoaderOptions options_;
};

// RedactURLForTrace (platform/foundation/url.h) gives the URL as it may be
// traced.

}  // namespace platform

#endif  // ORVIK_PLATFORM_NET_URL_LOADER_H_
