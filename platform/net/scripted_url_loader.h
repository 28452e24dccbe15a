// A URL loader that answers from rules instead of the network, for the tests
// of every layer above. It records each request it is sent (after cookies
// were added, one per redirect hop) so a test can check what went out.
// Redirects, cookies, the cache, the network switch and the trace behave as
// with the real loader, since those belong to URLLoader itself.
#ifndef ORVIK_PLATFORM_NET_SCRIPTED_URL_LOADER_H_
#define ORVIK_PLATFORM_NET_SCRIPTED_URL_LOADER_H_

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/url_loader.h"

namespace platform {

struct ScriptedAnswer {
  int status = 200;
  HTTPHeaders headers{};
  Data body{};
  // When set, the load fails with this error instead of answering.
  std::optional<Error> error;
  // Device seconds before the answer arrives (a timer on the main loop, so
  // manual-clock tests move time to get it).
  double delay = 0;

  static ScriptedAnswer Text(int status, std::string body,
                             std::string contentType = "text/plain; charset=utf-8");
  static ScriptedAnswer JSON(int status, std::string json);
  static ScriptedAnswer Failure(int64_t urlErrorCode);
};

class ScriptedURLLoader final : public URLLoader {
 public:
  using Responder = std::function<ScriptedAnswer(const URLRequest&)>;

  explicit ScriptedURLLoader(URLLoaderOptions options = {});
  static std::shared_ptr<ScriptedURLLoader> Create(URLLoaderOptions options = {});
  ~ScriptedURLLoader() override;

  // Rules are tried in the order they were added; the first whose method
  // matches ("" or "*" for any, case-insensitive) and whose URL starts with
  // `urlPrefix` answers. A rule added with `once` answers one request only.
  void on(std::string method, std::string urlPrefix, ScriptedAnswer answer, bool once = false);
  void on(std::string method, std::string urlPrefix, Responder responder, bool once = false);
  // Answer for requests no rule matches; by default they fail with
  // kURLErrorCannotConnectToHost, as if nothing listened there.
  void setFallback(Responder responder);
  void clearRules();

  // The requests sent so far, in order.
  std::vector<URLRequest> requests() const;
  // The last request whose URL starts with `urlPrefix`, if any.
  std::optional<URLRequest> lastRequest(std::string_view urlPrefix = {}) const;
  void clearRequests();

  // Waits (wall time) until every answer decided so far has been delivered.
  void drain();

 protected:
  std::shared_ptr<Exchange> startExchange(const URLRequest& request,
                                          std::shared_ptr<ExchangeSink> sink) override;
  void post(std::function<void()> task) override;

 private:
  struct Rule {
    std::string method;
    std::string urlPrefix;
    Responder responder;
    bool once;
  };
  class Worker;
  class ScriptedExchange;

  ScriptedAnswer answerFor(const URLRequest& request);

  mutable std::mutex mu_;
  // Guarded by mu_.
  std::vector<Rule> rules_;
  Responder fallback_;
  std::vector<URLRequest> requests_;
  // Constant after construction.
  std::unique_ptr<Worker> worker_;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_NET_SCRIPTED_URL_LOADER_H_
