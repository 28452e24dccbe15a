// How `orvik pasteboard list` and `show` scale with what another app put on a
// pasteboard: listing a pasteboard of N items, each of its own type, and
// showing a keyed archive whose objects share references. Both should grow
// in proportion to N.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "platform/device/pasteboard.h"
#include "platform/device/test_device.h"
#include "platform/foundation/property_list.h"
#include "tools/orvik/pasteboard_inspector.h"

namespace {

using namespace platform;

void BM_ListManyTypes(benchmark::State& state) {
  TestDevice td;
  const auto items = static_cast<size_t>(state.range(0));
  std::vector<PasteboardItem> content;
  content.reserve(items);
  for (size_t i = 0; i < items; ++i)
    content.push_back(Dictionary{{"public.item." + std::to_string(i), Value(Data{1})}});
  auto pb = Pasteboard::pasteboardWithName_create("many", true);
  if (!pb->setItems(std::move(content)).ok()) state.SkipWithError("cannot write the pasteboard");
  orvik::cli::PasteboardInspector inspector(td.device().pasteboardDirectory());
  for (auto _ : state) benchmark::DoNotOptimize(inspector.listJson());
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * items));
}
BENCHMARK(BM_ListManyTypes)->RangeMultiplier(4)->Range(1 << 10, 1 << 16)->Unit(benchmark::kMillisecond);

// Level i holds level i + 1 twice: N levels show 2^N texts.
void BM_ShowSharedLevels(benchmark::State& state) {
  const auto levels = static_cast<uint64_t>(state.range(0));
  Array objects{Value("$null"), Value(Dictionary{{"$classname", Value("NSArray")},
                                                 {"$classes", Value(Array{"NSArray", "NSObject"})}})};
  for (uint64_t i = 0; i < levels; ++i)
    objects.push_back(Value(Dictionary{
        {"$class", Value(ArchiveRef{1})},
        {"NS.objects", Value(Array{Value(ArchiveRef{i + 3}), Value(ArchiveRef{i + 3})})}}));
  objects.push_back(Value("leaf"));
  auto bytes = WritePropertyList(
      Value(Dictionary{{"$archiver", Value("NSKeyedArchiver")},
                       {"$version", Value(100000)},
                       {"$top", Value(Dictionary{{"root", Value(ArchiveRef{2})}})},
                       {"$objects", Value(std::move(objects))}}),
      PropertyListFormat::kBinary);
  for (auto _ : state) benchmark::DoNotOptimize(orvik::cli::DecodePasteboardValue(Value(*bytes)));
}
BENCHMARK(BM_ShowSharedLevels)->Arg(10)->Arg(16)->Arg(60)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
