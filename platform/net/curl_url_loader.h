// The real URL loader: libcurl transfers driven by one multi handle on one
// worker thread, so that any number of loads run at once. TLS peers are
// always verified. libcurl itself holds each exchange to the request's
// time-out and refuses answers that announce more than the loader accepts.
#ifndef ORVIK_PLATFORM_NET_CURL_URL_LOADER_H_
#define ORVIK_PLATFORM_NET_CURL_URL_LOADER_H_

#include <memory>
#include <optional>
#include <string>

#include "platform/net/url_loader.h"

namespace platform {

struct CurlOptions {
  // A PEM file of certificate authorities to trust instead of the system's
  // (a test's own authority). Verification itself is never switched off.
  std::optional<std::string> caFile;
};

class CurlURLLoader final : public URLLoader {
 public:
  static std::shared_ptr<CurlURLLoader> Create(URLLoaderOptions options = {},
                                               CurlOptions curl = {});
  // Use Create (or std::make_shared).
  CurlURLLoader(URLLoaderOptions options, CurlOptions curl);
  // Cancels what is still in flight (each gets its onComplete) and stops the
  // worker thread.
  ~CurlURLLoader() override;

 protected:
  std::shared_ptr<Exchange> startExchange(const URLRequest& request,
                                          std::shared_ptr<ExchangeSink> sink) override;
  void post(std::function<void()> task) override;

 private:
  class Engine;
  std::unique_ptr<Engine> engine_;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_NET_CURL_URL_LOADER_H_
