// What a query of the local backend costs over 10,000 stored objects: a
// compound constraint (equality, range, set membership, pattern) with an
// order and a page, its count, and the same filter done by hand over every
// object as nlohmann/json documents for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

#include "tools/cloud/query_engine.h"

namespace {

using json = nlohmann::json;
constexpr int kObjects = 10000;

std::unique_ptr<orvik::cloud::CloudStore> Filled() {
  auto store = std::move(orvik::cloud::CloudStore::Open(":memory:").value());
  orvik::cloud::CloudStore::Transaction all(*store);
  for (int i = 0; i < kObjects; ++i) {
    store->create("Item",
                  {{"n", i},
                   {"kind", i % 3 == 0 ? "a" : "b"},
                   {"tags", {"t" + std::to_string(i % 7)}},
                   {"name", "item-" + std::to_string(i)}},
                  i);
  }
  all.commit();
  return store;
}

const json kWhere = {{"kind", "a"},
                     {"n", {{"$gte", 1000}, {"$lt", 9000}}},
                     {"tags", {{"$in", {"t1", "t2"}}}},
                     {"name", {{"$regex", "5$"}}}};

void BM_CompoundQuery(benchmark::State& state) {
  auto store = Filled();
  const json params = {{"where", kWhere.dump()}, {"order", "-n"}, {"limit", "100"}};
  size_t found = 0;
  for (auto _ : state) {
    auto answer = orvik::cloud::FindObjects(*store, "Item", params);
    found = answer.body["results"].size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_CompoundQuery)->Unit(benchmark::kMillisecond);

void BM_CompoundCount(benchmark::State& state) {
  auto store = Filled();
  const json params = {{"where", kWhere.dump()}, {"count", "1"}, {"limit", "0"}};
  for (auto _ : state) benchmark::DoNotOptimize(orvik::cloud::FindObjects(*store, "Item", params));
}
BENCHMARK(BM_CompoundCount)->Unit(benchmark::kMillisecond);

// The same filter over documents already parsed in memory: the floor a
// scan of every object cannot go below.
void BM_HandFilterInMemory(benchmark::State& state) {
  auto store = Filled();
  auto objects = store->list("Item");
  for (auto _ : state) {
    size_t found = 0;
    for (const auto& o : objects) {
      const json& d = o.data;
      int n = d["n"];
      const std::string name = d["name"];
      const std::string tag = d["tags"][0];
      if (d["kind"] == "a" && n >= 1000 && n < 9000 && (tag == "t1" || tag == "t2") && name.ends_with("5")) ++found;
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_HandFilterInMemory)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
