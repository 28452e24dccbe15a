// Throughput of the foundation codecs on a record shaped like what the app
// stores and shares: a few KB of nested dictionaries and arrays with Chinese
// text, numbers, dates and an image thumbnail blob. Bytes per second are
// counted on the encoded form, for encoding and decoding alike.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/foundation/crypto.h"
#include "platform/foundation/json.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/property_list.h"

namespace {

using namespace platform;

// Builds the same record in two shapes. With forJSON false, dates stay Date values and the
// thumbnail stays raw Data, which the property list and keyed archive codecs carry as they are.
// With forJSON true, dates become plain seconds and the thumbnail a Base64 string, since JSON has
// neither type. The JSON figures therefore include the 1536 thumbnail bytes grown to 2048 Base64
// characters.
Value Record(bool forJSON) {
  Data thumbnail(1536);
  uint32_t x = 2463534242u;  // xorshift: fixed, incompressible-looking bytes
  for (auto& b : thumbnail) {
    // The three shift-xor steps map a nonzero state to a nonzero state, so the sequence never
    // settles on zero bytes. Only the low byte of each state is kept.
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = static_cast<uint8_t>(x);
  }
  Array comments;
  // Eight comments that differ in user, likes (3, 20, … 122), time (61.5 seconds apart) and
  // pinned, which is true only for the first.
  for (int i = 0; i < 8; ++i) {
    comments.emplace_back(Dictionary{
        {"user", "观鸟爱好者_" + std::to_string(i)},
        {"text", "今天在湖边看到了一群白鹭，还有几只翠鸟，拍了好多照片，推荐大家早上七点前去！"},
        {"likes", 17 * i + 3},
        {"when", forJSON ? Value(1714979289.0 + i * 61.5) : Value(Date{1714979289.0 + i * 61.5})},
        {"pinned", i == 0},
    });
  }
  return Value(Dictionary{
      {"objectId", "5f1e2d3c4b5a69788796a5b4"},
      {"title", "周末去哪儿玩？城市公园秋季观鸟指南"},
      {"summary",
       "秋天是观鸟的好季节。本文整理了市内六个公园的最佳观鸟点、常见鸟种、交通方式和拍摄建议，"
       "并附上新手需要准备的装备清单。Autumn is a great season for birdwatching in the city."},
      {"author", Dictionary{{"name", "林小鸟"},
                            {"uid", int64_t{1234567890123}},
                            {"avatar", "https://img.example.com/avatar/1234567890123.jpg?size=120"},
                            {"followers", 48213},
                            {"verified", true}}},
      {"score", 4.75},
      {"views", int64_t{9876543}},
      {"createdAt", forJSON ? Value(1714979289.25) : Value(Date{1714979289.25})},
      {"thumbnail", forJSON ? Value(Base64Encode(thumbnail)) : Value(thumbnail)},
      {"tags", Array{"观鸟", "公园", "摄影", "秋季", "城市生活", "birdwatching"}},
      {"comments", std::move(comments)},
      {"share",
       Dictionary{{"wechat", Dictionary{{"scene", 0}, {"url", "weixin://app/wx123/sendreq/?"}}},
                  {"weibo", Dictionary{{"appKey", "2045436852"}, {"sso", true}}},
                  {"qq", Dictionary{{"type", "news"}, {"ratio", 0.5}}}}},
  });
}

// Aborts with the error's description, so a failing codec stops the run instead of being timed on
// its error path. The returned reference points into r, so the set-up lines copy it within the
// same statement, before a temporary Result ends.
template <typename T>
const T& Must(const Result<T>& r) {
  if (!r.ok()) {
    std::fprintf(stderr, "benchmark set-up failed: %s\n", r.error().localizedDescription().c_str());
    std::abort();
  }
  return r.value();
}

// Bytes per second over the encoded size, which is also shown on its own.
void ReportBytes(benchmark::State& state, size_t size) {
  // For example, 1000 iterations over a 5000-byte encoding report 5,000,000 bytes. The size comes
  // from the last iteration, which is the same every time because the input never changes.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
  state.counters["bytes"] = static_cast<double>(size);
}

void BM_BinaryPlistWrite(benchmark::State& state) {
  const Value v = Record(false);
  size_t size = 0;
  for (auto _ : state) {
    auto bytes = WritePropertyList(v, PropertyListFormat::kBinary);
    // Calling Must here also checks every encoding, not only the first.
    size = Must(bytes).size();
    benchmark::DoNotOptimize(bytes);
  }
  ReportBytes(state, size);
}
BENCHMARK(BM_BinaryPlistWrite);

void BM_BinaryPlistRead(benchmark::State& state) {
  // Encoded once, outside the loop, so only decoding is timed.
  const Data bytes = Must(WritePropertyList(Record(false), PropertyListFormat::kBinary));
  for (auto _ : state) {
    auto v = ReadPropertyList(bytes);
    // Every decode is checked, so a read that starts failing aborts the run instead of reporting
    // an error path's speed.
    Must(v);
    benchmark::DoNotOptimize(v);
  }
  ReportBytes(state, bytes.size());
}
BENCHMARK(BM_BinaryPlistRead);

void BM_XMLPlistRead(benchmark::State& state) {
  // The same ReadPropertyList call as the binary case reads these XML bytes, so the reader tells
  // the format from the bytes themselves.
  const Data bytes = Must(WritePropertyList(Record(false), PropertyListFormat::kXML));
  for (auto _ : state) {
    auto v = ReadPropertyList(bytes);
    Must(v);
    benchmark::DoNotOptimize(v);
  }
  ReportBytes(state, bytes.size());
}
BENCHMARK(BM_XMLPlistRead);

void BM_KeyedArchive(benchmark::State& state) {
  const Value v = Record(false);
  size_t size = 0;
  for (auto _ : state) {
    // The keyed archive gets the native shape too, with Date and Data values kept as they are.
    auto bytes = ArchivedDataWithRootObject(v);
    size = Must(bytes).size();
    benchmark::DoNotOptimize(bytes);
  }
  ReportBytes(state, size);
}
BENCHMARK(BM_KeyedArchive);

void BM_KeyedUnarchive(benchmark::State& state) {
  const Data bytes = Must(ArchivedDataWithRootObject(Record(false)));
  for (auto _ : state) {
    auto v = UnarchiveObjectWithData(bytes);
    Must(v);
    benchmark::DoNotOptimize(v);
  }
  ReportBytes(state, bytes.size());
}
BENCHMARK(BM_KeyedUnarchive);

void BM_JSONWrite(benchmark::State& state) {
  // JSON needs the shape with seconds and Base64 text.
  const Value v = Record(true);
  size_t size = 0;
  for (auto _ : state) {
    auto text = WriteJSON(v);
    size = Must(text).size();
    benchmark::DoNotOptimize(text);
  }
  ReportBytes(state, size);
}
BENCHMARK(BM_JSONWrite);

void BM_JSONParse(benchmark::State& state) {
  // Written once, so the loop times parsing alone, counted over the text's byte size.
  const std::string text = Must(WriteJSON(Record(true)));
  for (auto _ : state) {
    auto v = ParseJSON(text);
    Must(v);
    benchmark::DoNotOptimize(v);
  }
  ReportBytes(state, text.size());
}
BENCHMARK(BM_JSONParse);

}  // namespace

BENCHMARK_MAIN();
