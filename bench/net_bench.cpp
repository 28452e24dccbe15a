// Costs of the URL loading layer that the app pays on every request: a
// loopback round trip through the curl loader (one at a time and several at
// once), a hit served from the in-memory cache, and building the Cookie
// header from a jar holding a busy site's cookies.
#include <benchmark/benchmark.h>

#include <future>
#include <string>
#include <vector>

#include "platform/net/cookie_storage.h"
#include "platform/net/curl_url_loader.h"
#include "platform/net/loopback_server.h"
#include "platform/net/url_cache.h"

namespace {

using namespace platform;

// Pairs one loopback server, which answers /page with 16 KiB of bytes, with one curl loader that
// has its own cookie storage and cache. Each benchmark builds its own fixture, so cached responses
// never carry from one benchmark to another.
struct Fixture {
  Fixture() {
    server.server().Get("/page", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(16 * 1024, 'a'), "application/octet-stream");
    });
    if (!server.start().ok()) std::abort();
    loader = CurlURLLoader::Create({.cookies = std::make_shared<CookieStorage>(),
                                    .cache = std::make_shared<URLCache>()});
  }
  ~Fixture() {
    loader.reset();
    server.stop();
  }
  // Blocks on the promise until the loader's callback runs, so the promise on the stack outlives
  // the callback. Returns true only when the load succeeded and the body is exactly 16 KiB. The
  // default policy ignores the cache, so each call reaches the server.
  bool fetch(URLRequestCachePolicy policy = URLRequestCachePolicy::kReloadIgnoringCacheData) {
    std::promise<bool> done;
    loader->load({.url = server.baseURL() + "/page", .cachePolicy = policy},
                 [&done](Result<URLLoadResult> r) { done.set_value(r.ok() && r->body.size() == 16 * 1024); });
    return done.get_future().get();
  }
  LoopbackServer server;
  std::shared_ptr<CurlURLLoader> loader;
};

void BM_LoopbackRoundTrip(benchmark::State& state) {
  Fixture f;
  for (auto _ : state) {
    if (!f.fetch()) state.SkipWithError("load failed");
  }
  state.SetBytesProcessed(state.iterations() * 16 * 1024);
}
BENCHMARK(BM_LoopbackRoundTrip)->UseRealTime();

void BM_LoopbackParallel(benchmark::State& state) {
  Fixture f;
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::vector<std::future<bool>> all;
    // n threads each run a full fetch on the one shared loader. Items processed count each of the
    // n loads, so with n = 6 one iteration adds six.
    for (int i = 0; i < n; ++i) all.push_back(std::async(std::launch::async, [&f] { return f.fetch(); }));
    for (auto& r : all) {
      if (!r.get()) state.SkipWithError("load failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LoopbackParallel)->Arg(2)->Arg(6)->Arg(8)->UseRealTime();

void BM_CacheHit(benchmark::State& state) {
  Fixture f;
  // This first load may store the response. After it, each kReturnCacheDataDontLoad fetch must be
  // answered from the cache without the network, and anything else is recorded as a miss.
  f.fetch(URLRequestCachePolicy::kUseProtocolCachePolicy);  // fills the cache
  for (auto _ : state) {
    if (!f.fetch(URLRequestCachePolicy::kReturnCacheDataDontLoad)) state.SkipWithError("miss");
  }
}
BENCHMARK(BM_CacheHit)->UseRealTime();

void BM_CookieHeader(benchmark::State& state) {
  CookieStorage jar;
  // The cookies are spread over ten paths, /p0 to /p9, so only those on /p3 match the request's
  // path. With 20 cookies that is i = 3 and 13, and with 200 it is twenty of them.
  for (int i = 0; i < state.range(0); ++i) {
    HTTPHeaders h{{"Set-Cookie", "c" + std::to_string(i) + "=v; Path=/p" + std::to_string(i % 10) +
                                     "; Domain=example.com"}};
    jar.storeCookiesFromResponse("http://www.example.com/p" + std::to_string(i % 10) + "/x", h);
  }
  for (auto _ : state) benchmark::DoNotOptimize(jar.cookieHeaderForURL("http://www.example.com/p3/page"));
}
BENCHMARK(BM_CookieHeader)->Arg(20)->Arg(200);

}  // namespace

BENCHMARK_MAIN();
