// What the cloud client costs on top of HTTP: signed REST requests through
// AVPaasClient against the local backend on loopback, one at a time and four
// at once, beside the same requests made with plain libcurl on the same
// server in the same run; and how fast the offline store replays a backlog
// of stored requests once the network returns, beside plain libcurl posting
// the same bodies one after another. After the run one line per pair gives
// the ratio (ours / plain libcurl) beside its goal.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cloud/av_cache_manager.h"
#include "cloud/av_os_cloud.h"
#include "cloud/av_paas_client.h"
#include "cloud/av_persistence_utils.h"
#include "platform/device/test_device.h"
#include "platform/foundation/crypto.h"
#include "platform/foundation/json.h"
#include "platform/runtime/run_loop.h"
#include "bench/paired_ratios.h"
#include "tools/cloud/cloud_server.h"

namespace orvik {

namespace {

namespace fs = std::filesystem;
using platform::Value;

constexpr const char* kAppId = "benchapp";
constexpr const char* kClientKey = "bench-client-key-0123456789";

// A device with an app, the backend with one object to read, and the shared
// REST client pointed at it.
struct Rig {
  Rig() {
    device.installApp(platform::TestDevice::AppInfo("com.orvik.bench"));
    auto opened = orvik::cloud::CloudServer::Open(
        {.appId = kAppId, .clientKey = kClientKey, .keepAliveSeconds = 1});
    if (!opened.ok() || !(*opened)->start().ok()) std::abort();
    server = std::move(*opened);
    objectPath = "classes/Bench/" + server->store().create("Bench", {{"n", 1}}, 0).objectId;
    client = AVPaasClient::sharedInstance();
    client->setApplicationId(kAppId);
    client->setClientKey(kClientKey);
    client->useServer(server->origin());
  }
  ~Rig() {
    if (auto http = client->clientImpl()) http->operationQueue().waitUntilAllOperationsAreFinished();
    client->completionQueue()->drain();
    device.runUntilIdle();
    client.reset();
    server->stop();
  }

  // Sends `width` GETs at once through the client and waits for every answer.
  bool restGets(int width) {
    auto answered = std::make_shared<int>(0);
    auto failed = std::make_shared<bool>(false);
    for (int i = 0; i < width; ++i) {
      client->getObject_withParameters_block(
          objectPath, Value(),
          [answered, failed](const Value&, const std::optional<platform::Error>& error) {
            ++*answered;
            *failed = *failed || error.has_value();
          });
    }
    platform::RunLoop::main().runUntil([&] { return *answered == width; }, 60);
    return *answered == width && !*failed;
  }

  std::string objectURL() const { return server->origin() + "/1.1/" + objectPath; }

  platform::TestDevice device;
  std::unique_ptr<orvik::cloud::CloudServer> server;
  std::shared_ptr<AVPaasClient> client;
  std::string objectPath;
};

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// A plain libcurl handle asking for the same object with the same headers the
// client sends (a fresh signature each time), on a connection it keeps.
struct CurlGet {
  explicit CurlGet(const std::string& url) : handle(curl_easy_init()) {
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  }
  ~CurlGet() {
    curl_slist_free_all(headers);
    curl_easy_cleanup(handle);
  }
  void sign() {
    curl_slist_free_all(headers);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    std::string t = std::to_string(ms);
    headers = curl_slist_append(nullptr, (std::string("X-avoscloud-Application-Id: ") + kAppId).c_str());
    headers = curl_slist_append(
        headers, ("x-avoscloud-request-sign: " + platform::MD5Hex(t + kClientKey) + "," + t).c_str());
    headers = curl_slist_append(headers, "Accept: application/json");
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  }
  bool ok() const {
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    return status == 200;
  }
  CURL* handle;
  curl_slist* headers = nullptr;
};

// The body the offline replay stores for request `i`.
std::string ReplayBody(int i) {
  return platform::WriteJSON(platform::Dictionary{{"i", i}}).value();
}

void BM_RestClientGet(benchmark::State& state) {
  Rig rig;
  const int width = static_cast<int>(state.range(0));
  for (auto _ : state) {
    if (!rig.restGets(width)) state.SkipWithError("a request failed");
  }
  state.SetItemsProcessed(state.iterations() * width);
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations() * width), benchmark::Counter::kIsRate);
}

void BM_PlainCurlGet(benchmark::State& state) {
  Rig rig;  // the same server, for a fair comparison
  const int width = static_cast<int>(state.range(0));
  std::vector<std::unique_ptr<CurlGet>> gets;
  for (int i = 0; i < width; ++i) gets.push_back(std::make_unique<CurlGet>(rig.objectURL()));
  CURLM* multi = curl_multi_init();
  for (auto _ : state) {
    for (auto& g : gets) {
      g->sign();
      curl_multi_add_handle(multi, g->handle);
    }
    int running = 0;
    do {
      curl_multi_perform(multi, &running);
      if (running) curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    } while (running);
    for (auto& g : gets) {
      curl_multi_remove_handle(multi, g->handle);
      if (!g->ok()) state.SkipWithError("a request failed");
    }
  }
  curl_multi_cleanup(multi);
  state.SetItemsProcessed(state.iterations() * width);
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations() * width), benchmark::Counter::kIsRate);
}

size_t StoredRequests() {
  size_t n = 0;
  std::error_code ec;
  for (fs::directory_iterator it(*AVPersistenceUtils::offlineRequestsDirectory(), ec), end;
       !ec && it != end; it.increment(ec))
    n += !it->path().filename().string().starts_with(".");
  return n;
}

// The backlog is stored while timing is paused; what is timed is the replay:
// reading each file, sending it as stored, and removing it on success.
void BM_OfflineReplay(benchmark::State& state) {
  Rig rig;
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < count; ++i) {
      auto request = rig.client->createRequest_path_parameters(
          "POST", "classes/Replay", platform::Dictionary{{"i", i}});
      if (!request || !rig.client->archiveRequest_block(*request)) {
        state.SkipWithError("cannot store a request");
        return;
      }
    }
    state.ResumeTiming();
    rig.client->handleAllArchivedRequest();
    platform::RunLoop::main().runUntil([] { return StoredRequests() == 0; }, 600, 600);
    if (auto http = rig.client->clientImpl()) http->operationQueue().waitUntilAllOperationsAreFinished();
    if (StoredRequests() != 0) state.SkipWithError("requests were left in the store");
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations() * count), benchmark::Counter::kIsRate);
}

// The baseline of the replay: the same bodies POSTed with plain libcurl, one
// after another on a kept connection, with the headers the client stores.
void BM_PlainCurlPostSequence(benchmark::State& state) {
  Rig rig;
  const int count = static_cast<int>(state.range(0));
  std::vector<std::string> bodies;
  for (int i = 0; i < count; ++i) bodies.push_back(ReplayBody(i));
  CurlGet post(rig.server->origin() + "/1.1/classes/Replay");
  for (auto _ : state) {
    for (const auto& body : bodies) {
      post.sign();
      post.headers = curl_slist_append(post.headers, "Content-Type: application/json; charset=utf-8");
      curl_easy_setopt(post.handle, CURLOPT_HTTPHEADER, post.headers);
      curl_easy_setopt(post.handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
      curl_easy_setopt(post.handle, CURLOPT_POSTFIELDS, body.c_str());
      long status = 0;
      if (curl_easy_perform(post.handle) != CURLE_OK ||
          curl_easy_getinfo(post.handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
          status / 100 != 2) {
        state.SkipWithError("a request failed");
        return;
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["requests_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations() * count), benchmark::Counter::kIsRate);
}

// The two sides of each pair run in turns, round after round, so that the
// load of a shared machine falls on both alike; each side's figure is the
// median of its rounds.
void RegisterRounds(int rounds) {
  for (int round = 0; round < rounds; ++round) {
    for (int width : {1, 4}) {
      benchmark::RegisterBenchmark("BM_RestClientGet", BM_RestClientGet)
          ->Arg(width)->ArgName("width")->UseRealTime();
      benchmark::RegisterBenchmark("BM_PlainCurlGet", BM_PlainCurlGet)
          ->Arg(width)->ArgName("width")->UseRealTime();
    }
  }
  for (int round = 0; round < rounds; ++round) {
    benchmark::RegisterBenchmark("BM_OfflineReplay", BM_OfflineReplay)
        ->Arg(10000)->ArgName("stored")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_PlainCurlPostSequence", BM_PlainCurlPostSequence)
        ->Arg(10000)->ArgName("stored")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

}  // namespace orvik

int main(int argc, char** argv) {
  orvik::RegisterRounds(orvik::bench::RoundsFromEnvironment());
  using Pair = orvik::bench::PairedRatios::Pair;
  return orvik::bench::RunAndPrintPairs(
      argc, argv, "requests_per_second",
      {Pair{"signed GET, one at a time (requests/s)", "BM_RestClientGet/width:1",
            "BM_PlainCurlGet/width:1", true, 0.85},
       Pair{"signed GET, four at once (requests/s)", "BM_RestClientGet/width:4",
            "BM_PlainCurlGet/width:4", true, 0.85},
       Pair{"offline replay of 10,000 stored POSTs (requests/s)", "BM_OfflineReplay/stored:10000",
            "BM_PlainCurlPostSequence/stored:10000", true, 0.8}});
}
