// The interface layer's costs that scripts and the share road pay: decoding
// and encoding screen-sized and icon-sized images, the view form of a screen,
// hit testing, and animation records.
#include <benchmark/benchmark.h>

#include "platform/ui/image.h"
#include "platform/ui/image_codec.h"
#include "platform/ui/layer.h"
#include "platform/ui/ui_state.h"
#include "platform/ui/window.h"

namespace {

using namespace platform;

Bitmap Noise(size_t w, size_t h) {
  Bitmap b{w, h, std::vector<uint8_t>(w * h * 4)};
  uint32_t seed = 7;
  for (size_t i = 0; i < b.rgba.size(); ++i) {
    seed = seed * 1103515245 + 12345;
    // Smooth in x so that the codecs see something like a picture.
    b.rgba[i] = (i % 4 == 3) ? 255 : static_cast<uint8_t>(((i / 4) % w) + (seed >> 28));
  }
  return b;
}

void BM_DecodePNGScreen(benchmark::State& state) {
  Data png = *EncodePNG(Noise(640, 1136));
  for (auto _ : state) benchmark::DoNotOptimize(DecodeImage(png));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * png.size()));
}
BENCHMARK(BM_DecodePNGScreen);

void BM_EncodePNGScreen(benchmark::State& state) {
  Bitmap b = Noise(640, 1136);
  size_t bytes = 0;
  for (auto _ : state) bytes = EncodePNG(b)->size();
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodePNGScreen);

// What a picture of the app's screen looks like to the encoder: flat areas,
// a few bands of text-like detail.
Bitmap FlatScreen(size_t w, size_t h) {
  Bitmap b{w, h, std::vector<uint8_t>(w * h * 4, 255)};
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      uint8_t* p = &b.rgba[(y * w + x) * 4];
      if (y < 40) p[0] = p[1] = p[2] = 0;
      if ((y / 30) % 4 == 1 && x > 30 && x < w - 30 && ((x * 7 + y * 3) % 11) < 4)
        p[0] = p[1] = p[2] = 40;
    }
  return b;
}

void BM_EncodePNGFlatScreen(benchmark::State& state) {
  Bitmap b = FlatScreen(640, 1136);
  size_t bytes = 0;
  for (auto _ : state) bytes = EncodePNG(b)->size();
  state.counters["png_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EncodePNGFlatScreen);

void BM_JPEGIconForShare(benchmark::State& state) {
  auto icon = Image::imageWithBitmap(Noise(58, 58), 2);
  for (auto _ : state) benchmark::DoNotOptimize(JPEGRepresentation(icon, 0.8));
}
BENCHMARK(BM_JPEGIconForShare);

void BM_DecodeJPEGScreen(benchmark::State& state) {
  Data jpeg = *EncodeJPEG(Noise(640, 1136), 0.8);
  for (auto _ : state) benchmark::DoNotOptimize(DecodeImage(jpeg));
}
BENCHMARK(BM_DecodeJPEGScreen);

// A window with `state.range(0)` views in rows of ten, each holding a child.
std::shared_ptr<Window> Screen(int64_t views) {
  auto window = std::make_shared<Window>(Rect(0, 0, 320, 568));
  window->makeKeyAndVisible();
  for (int64_t i = 0; i < views; ++i) {
    auto v = std::make_shared<View>(
        Rect(static_cast<double>(i % 10) * 32, static_cast<double>(i / 10) * 20, 32, 20));
    v->setTag(i);
    v->addSubview(std::make_shared<View>(Rect(2, 2, 10, 10)));
    window->addSubview(v);
  }
  return window;
}

void BM_ViewForm(benchmark::State& state) {
  auto window = Screen(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(window->toJSON());
}
BENCHMARK(BM_ViewForm)->Arg(20)->Arg(200);

void BM_HitTest(benchmark::State& state) {
  auto window = Screen(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(window->hitTest_withEvent({5, 5}, nullptr));
}
BENCHMARK(BM_HitTest)->Arg(20)->Arg(200);

void BM_ReplaceAnimationUnderKey(benchmark::State& state) {
  auto layer = std::make_shared<Layer>();
  auto spin = BasicAnimation::animationWithKeyPath("transform.rotation");
  spin->setDuration(2);
  for (auto _ : state) layer->addAnimation_forKey(spin, "startAnimation");
  layer->removeAllAnimations();
}
BENCHMARK(BM_ReplaceAnimationUnderKey);

}  // namespace

BENCHMARK_MAIN();
