// What saving an object graph costs: building and encoding the "batch/save"
// request of a new object holding 1,000 new children, beside serialising the
// same JSON with nlohmann/json alone; and a whole save of that graph against
// the local backend on loopback. After the run one line gives the ratio of
// building and encoding to serialising alone beside its goal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "cloud/av_cache_manager.h"
#include "cloud/av_object.h"
#include "cloud/av_os_cloud.h"
#include "cloud/av_paas_client.h"
#include "cloud/av_save_pipeline.h"
#include "cloud/av_scheduler.h"
#include "platform/device/test_device.h"
#include "platform/foundation/json.h"
#include "bench/paired_ratios.h"
#include "tools/cloud/cloud_server.h"

namespace orvik {

namespace {

constexpr int kChildren = 1000;

std::shared_ptr<AVObject> Graph() {
  auto root = AVObject::objectWithClassName("Album");
  root->setObject_forKey("bench", "title");
  for (int i = 0; i < kChildren; ++i) {
    auto child = AVObject::objectWithClassName("Photo");
    child->setObject_forKey(i, "index");
    child->setObject_forKey(platform::Date{1399451400.0 + i}, "taken");
    root->setObject_forKey(child, "photo" + std::to_string(i));
  }
  return root;
}

std::string BatchText(const std::shared_ptr<AVObject>& root) {
  platform::Array entries = AVSavePipeline::initialSaveRequests(root);
  platform::Array updates = AVSavePipeline::dataForCloud(root);
  entries.insert(entries.end(), updates.begin(), updates.end());
  return platform::WriteJSON(platform::Dictionary{{"requests", entries}}).value();
}

void BM_BuildAndEncodeBatchOfGraph(benchmark::State& state) {
  platform::TestDevice device;
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto root = Graph();
    state.ResumeTiming();
    std::string text = BatchText(root);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_SerialiseSameJSONWithNlohmann(benchmark::State& state) {
  platform::TestDevice device;
  auto json = nlohmann::json::parse(BatchText(Graph()));
  for (auto _ : state) {
    std::string text = json.dump();
    benchmark::DoNotOptimize(text);
  }
}

void BM_SaveGraphAgainstLocalBackend(benchmark::State& state) {
  platform::TestDevice device;
  device.installApp(platform::TestDevice::AppInfo("com.orvik.bench"));
  auto opened = orvik::cloud::CloudServer::Open({.appId = "benchapp", .clientKey = "bench-key"});
  if (!opened.ok() || !(*opened)->start().ok()) std::abort();
  orvik::cloud::CloudServer& server = **opened;
  auto client = AVPaasClient::sharedInstance();
  client->setApplicationId("benchapp");
  client->setClientKey("bench-key");
  client->useServer(server.origin());
  for (auto _ : state) {
    state.PauseTiming();
    auto root = Graph();
    state.ResumeTiming();
    std::optional<platform::Error> error;
    if (!root->save(&error)) {
      state.SkipWithError(error ? error->localizedDescription().c_str() : "save failed");
      break;
    }
  }
  server.stop();
}
BENCHMARK(BM_SaveGraphAgainstLocalBackend)->Unit(benchmark::kMillisecond);

// The two sides of the pair run in turns, so that the load of a shared
// machine falls on both alike; each side's figure is the median of its rounds.
void RegisterRounds(int rounds) {
  for (int round = 0; round < rounds; ++round) {
    benchmark::RegisterBenchmark("BM_BuildAndEncodeBatchOfGraph", BM_BuildAndEncodeBatchOfGraph)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_SerialiseSameJSONWithNlohmann", BM_SerialiseSameJSONWithNlohmann)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

}  // namespace orvik

int main(int argc, char** argv) {
  orvik::RegisterRounds(orvik::bench::RoundsFromEnvironment());
  using Pair = orvik::bench::PairedRatios::Pair;
  return orvik::bench::RunAndPrintPairs(
      argc, argv, "",
      {Pair{"build and encode a 1,000-child batch (ms)", "BM_BuildAndEncodeBatchOfGraph",
            "BM_SerialiseSameJSONWithNlohmann", false, 2.0}});
}
