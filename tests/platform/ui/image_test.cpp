/*
 * Checks the image codecs and the Image and Color types built on them: PNG, JPEG and GIF round
 * trips, errors rather than images for damaged or hostile data and malformed bitmaps, and how
 * images get their scale and size from file names and bundle lookup. Helpers build test data in
 * memory: a colour gradient, a palette GIF written through giflib into a Data buffer, and a PNG
 * with a forged header whose chunk checksums are valid so decoding gets past them. NamedImages
 * writes PNGs and an Info.plist into a bundle on the test device and installs it before
 * Image::imageNamed is called.
 */
#include "platform/ui/image.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/device/atomic_file.h"
#include "platform/ui/color.h"
#include "platform/ui/image_codec.h"
#include "ui_fixture.h"

namespace platform {
namespace {

// Red ramps from 0 to 255 across x and green from 0 to 255 down y, while blue stays at 128 and
// alpha at 255. For w 64, x 32 gives red 32 * 255 / 63 = 129. Both w and h must be at least 2,
// because the code divides by w - 1 and h - 1.
Bitmap Gradient(size_t w, size_t h) {
  Bitmap b{w, h, std::vector<uint8_t>(w * h * 4)};
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      uint8_t* p = &b.rgba[(y * w + x) * 4];
      p[0] = static_cast<uint8_t>(x * 255 / (w - 1));
      p[1] = static_cast<uint8_t>(y * 255 / (h - 1));
      p[2] = 128;
      p[3] = 255;
    }
  return b;
}

// Compares each of the four channels on its own against the same tolerance.
void ExpectNear(Bitmap::Pixel got, Bitmap::Pixel want, int tolerance) {
  EXPECT_NEAR(got.r, want.r, tolerance);
  EXPECT_NEAR(got.g, want.g, tolerance);
  EXPECT_NEAR(got.b, want.b, tolerance);
  EXPECT_NEAR(got.a, want.a, tolerance);
}

TEST(ImageCodec, PNGRoundTripIsLosslessIncludingAlpha) {
  // The six pixels include alpha 0, 4, 128 and 253, so an exact byte match shows that no channel
  // was premultiplied or dropped.
  Bitmap b{3, 2, {255, 0, 0, 255, 0,   255, 0,   128, 0, 0, 255, 0,  //
                  1,   2, 3, 4,   250, 251, 252, 253, 9, 9, 9,   255}};
  auto png = EncodePNG(b);
  ASSERT_TRUE(png.ok());
  EXPECT_EQ(SniffImageFormat(*png), ImageFormat::kPNG);
  auto back = DecodeImage(*png);
  ASSERT_TRUE(back.ok()) << back.error().localizedDescription();
  EXPECT_EQ(back->width, 3u);
  EXPECT_EQ(back->height, 2u);
  EXPECT_EQ(back->rgba, b.rgba);
}

TEST(ImageCodec, JPEGRoundTripKeepsSizeAndRoughColourAndQualityMatters) {
  auto image = Image::imageWithBitmap(Gradient(64, 48));
  auto best = JPEGRepresentation(image, 1.0);
  auto small = JPEGRepresentation(image, 0.1);
  ASSERT_TRUE(best && small);
  // A lower quality must give fewer bytes for the same picture.
  EXPECT_LT(small->size(), best->size());
  auto back = Image::imageWithData(*best);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size(), (Size{64, 48}));
  // The corners of the gradient are its pure ends; JPEG loss is allowed up to 8 per channel.
  ExpectNear(back->bitmap().pixelAt(0, 0), {0, 0, 128, 255}, 8);
  ExpectNear(back->bitmap().pixelAt(63, 47), {255, 255, 128, 255}, 8);
  ExpectNear(back->bitmap().pixelAt(32, 24), image->bitmap().pixelAt(32, 24), 8);
}

TEST(ImageCodec, JPEGComposesTransparencyOverBlack) {
  Bitmap b{8, 8, {}};
  // Fills all 64 pixels with white at alpha 128.
  for (int i = 0; i < 64; ++i) b.rgba.insert(b.rgba.end(), {255, 255, 255, 128});
  auto jpeg = EncodeJPEG(b, 0.9);
  ASSERT_TRUE(jpeg.ok());
  auto back = DecodeImage(*jpeg);
  ASSERT_TRUE(back.ok());
  // White at alpha 128 drawn over black gives about 255 * 128 / 255 = 128 in each channel, and the
  // result is opaque.
  ExpectNear(back->pixelAt(4, 4), {128, 128, 128, 255}, 4);
}

// Writes a 3x2 GIF with a four-colour palette into memory. The first row holds palette indexes 0,
// 1 and 2, and the second holds 3, 3 and 0. With withTransparency set, a graphics control
// extension marks index 3 as transparent.
Data MakeGif(bool withTransparency) {
  Data out;
  int error = 0;
  GifFileType* gif = EGifOpen(
      &out,
      [](GifFileType* g, const GifByteType* bytes, int n) {
        auto* sink = static_cast<Data*>(g->UserData);
        sink->insert(sink->end(), bytes, bytes + n);
        return n;
      },
      &error);
  EXPECT_NE(gif, nullptr);
  GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifPutScreenDesc(gif, 3, 2, 2, 0, map);
  if (withTransparency) {
    // The fields are disposal mode, user input flag, delay and transparent colour index, so index
    // 3, the white entry, becomes transparent.
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, 3};
    GifByteType ext[4];
    size_t len = EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext);
  }
  EGifPutImageDesc(gif, 0, 0, 3, 2, false, nullptr);
  GifPixelType row1[3] = {0, 1, 2}, row2[3] = {3, 3, 0};
  EGifPutLine(gif, row1, 3);
  EGifPutLine(gif, row2, 3);
  EGifCloseFile(gif, &error);
  // The palette map is freed only after the file is closed.
  GifFreeMapObject(map);
  return out;
}

TEST(ImageCodec, GIFFirstFrameWithPaletteAndTransparency) {
  auto decoded = DecodeImage(MakeGif(true));
  ASSERT_TRUE(decoded.ok()) << decoded.error().localizedDescription();
  EXPECT_EQ(decoded->width, 3u);
  EXPECT_EQ(decoded->height, 2u);
  EXPECT_EQ(decoded->pixelAt(0, 0), (Bitmap::Pixel{255, 0, 0, 255}));
  EXPECT_EQ(decoded->pixelAt(2, 0), (Bitmap::Pixel{0, 0, 255, 255}));
  EXPECT_EQ(decoded->pixelAt(0, 1).a, 0);  // the transparent index
  auto opaque = DecodeImage(MakeGif(false));
  ASSERT_TRUE(opaque.ok());
  // Without the extension, index 3 decodes as opaque white.
  EXPECT_EQ(opaque->pixelAt(0, 1), (Bitmap::Pixel{255, 255, 255, 255}));
}

// Bitwise CRC-32 without a table, the checksum that ends every PNG chunk. It is computed over the
// chunk type and the chunk data.
uint32_t Crc32(const uint8_t* data, size_t n) {
  uint32_t crc = 0xffffffff;
  for (size_t i = 0; i < n; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

// A PNG whose header claims a size far beyond any screen.
Data ForgedHugePNG() {
  // The PNG signature, followed by the 13-byte length of the IHDR chunk.
  Data d = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13};
  // The chunk type and 13 data bytes; the CRC below covers all 17 bytes.
  Data ihdr = {'I', 'H', 'D', 'R', 0, 1, 0x86, 0xa0, 0, 1, 0x86, 0xa0, 8, 6, 0, 0, 0};
  uint32_t crc = Crc32(ihdr.data(), ihdr.size());
  d.insert(d.end(), ihdr.begin(), ihdr.end());
  // The CRC is written big-endian, high byte first.
  for (int s = 24; s >= 0; s -= 8) d.push_back(static_cast<uint8_t>(crc >> s));
  // An empty data chunk, so that the header is read to its end.
  Data idat = {'I', 'D', 'A', 'T'};
  crc = Crc32(idat.data(), idat.size());
  // A zero length for the IDAT chunk.
  d.insert(d.end(), {0, 0, 0, 0});
  d.insert(d.end(), idat.begin(), idat.end());
  for (int s = 24; s >= 0; s -= 8) d.push_back(static_cast<uint8_t>(crc >> s));
  return d;
}

TEST(ImageCodec, GarbageAndDamagedDataAreErrorsNeverCrashes) {
  // Valid encodings from which damaged copies are cut below.
  Data png = *EncodePNG(Gradient(32, 32));
  Data jpeg = *EncodeJPEG(Gradient(32, 32), 0.8);
  Data gif = MakeGif(true);
  Data noise(4096);
  uint32_t seed = 12345;
  // A fixed seed keeps the noise the same on every run, so any failure can be repeated.
  for (auto& byte : noise) byte = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  auto cut = [](const Data& d, size_t n) {
    return Data(d.begin(), d.begin() + static_cast<long>(n));
  };
  auto withNoise = [&](Data head) {
    head.insert(head.end(), noise.begin(), noise.end());
    return head;
  };

  struct Case {
    const char* what;
    Data data;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"noise", noise},
      {"text", DataFromString("<html>not an image</html>")},
      {"PNG signature then noise", withNoise(cut(png, 8))},
      {"PNG cut in half", cut(png, png.size() / 2)},
      {"PNG header only", cut(png, 33)},
      {"PNG of forged size", ForgedHugePNG()},
      {"JPEG marker then noise", withNoise(cut(jpeg, 3))},
      {"JPEG cut in half", cut(jpeg, jpeg.size() / 2)},
      {"JPEG headers only", cut(jpeg, 200)},
      {"GIF signature only", cut(gif, 6)},
      {"GIF cut short", cut(gif, gif.size() - 8)},
      {"GIF signature then noise", withNoise(cut(gif, 6))},
  };
  for (const Case& c : cases) {
    auto result = DecodeImage(c.data);
    // Each case must fail with a non-empty description, and the Image layer must then give no
    // image.
    EXPECT_FALSE(result.ok()) << c.what;
    if (!result.ok()) {
      EXPECT_FALSE(result.error().localizedDescription().empty()) << c.what;
    }
    EXPECT_EQ(Image::imageWithData(c.data), nullptr) << c.what;
  }
  // The forged header must be rejected for its size, not merely as damaged data.
  EXPECT_NE(DecodeImage(ForgedHugePNG()).error().localizedDescription().find("out of range"),
            std::string::npos);
}

TEST(ImageCodec, EncodersRefuseMalformedBitmaps) {
  // A 4x4 bitmap needs 4 * 4 * 4 = 64 bytes but holds only 10.
  Bitmap bad{4, 4, std::vector<uint8_t>(10)};
  EXPECT_FALSE(EncodePNG(bad).ok());
  EXPECT_FALSE(EncodeJPEG(bad, 0.5).ok());
  EXPECT_FALSE(EncodePNG(Bitmap{}).ok());
  EXPECT_EQ(Image::imageWithBitmap(bad), nullptr);
  // A null image gives no representation at all, not empty data.
  EXPECT_EQ(JPEGRepresentation(nullptr, 0.8), std::nullopt);
  EXPECT_EQ(PNGRepresentation(nullptr), std::nullopt);
}

TEST(Images, OfAColourAndScaleFromTheFileName) {
  auto red =
      Image::imageWithColor_size(*Color::colorWithRed_green_blue_alpha(1, 0, 0, 0.5), {1, 1});
  ASSERT_TRUE(red);
  EXPECT_EQ(red->size(), (Size{1, 1}));
  EXPECT_EQ(red->scale(), 1);
  // Alpha 0.5 is stored as 128 in the byte channel.
  EXPECT_EQ(red->bitmap().pixelAt(0, 0), (Bitmap::Pixel{255, 0, 0, 128}));
  auto png = PNGRepresentation(red);
  ASSERT_TRUE(png);
  EXPECT_EQ(Image::imageWithData(*png)->bitmap().pixelAt(0, 0), (Bitmap::Pixel{255, 0, 0, 128}));
  // A size with zero width, or a colour that is a pattern, gives no image.
  EXPECT_EQ(Image::imageWithColor_size(*Color::whiteColor(), {0, 1}), nullptr);
  EXPECT_EQ(Image::imageWithColor_size(*Color::colorWithPatternImage(red), {1, 1}), nullptr);

  // The directory name carries the process id, so runs side by side do not share files.
  auto dir = std::filesystem::temp_directory_path() / ("orvik-image-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(WriteFileAtomically(dir / "thing@2x.png", *EncodePNG(Gradient(8, 6))).ok());
  auto file = Image::imageWithContentsOfFile(dir / "thing@2x.png");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->scale(), 2);
  // The @2x suffix sets scale 2, so 8x6 pixels become 4x3 points.
  EXPECT_EQ(file->size(), (Size{4, 3}));
  EXPECT_EQ(Image::imageWithContentsOfFile(dir / "absent.png"), nullptr);
  std::filesystem::remove_all(dir);
}

class NamedImages : public UITest {
 protected:
  void SetUp() override {
    // The bundle lives in the test device's directory, and Info.plist gives it an identifier
    // before installApp is called.
    dir = td.device().directory() / "bundle";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "Info.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>CFBundleIdentifier</key><string>com.example.images</string></dict></plist>
)";
    // 340x320 pixels at @2x should come back as 170x160 points.
    Write("load_err@2x.png", Gradient(340, 320));
    Write("plain.png", Gradient(10, 4));
    Write("icon29_29@2x.png", Gradient(58, 58));
    ASSERT_TRUE(WriteFileAtomically(dir / "broken.png", DataFromString("not a png")).ok());
    td.installApp(dir);
  }
  void Write(const std::string& name, const Bitmap& b) {
    ASSERT_TRUE(WriteFileAtomically(dir / name, *EncodePNG(b)).ok());
  }
  std::filesystem::path dir;
};

TEST_F(NamedImages, FoundByNameWithScaleAndCached) {
  auto err = Image::imageNamed("load_err");
  ASSERT_TRUE(err);
  EXPECT_EQ(err->scale(), 2);
  EXPECT_EQ(err->size(), (Size{170, 160}));
  EXPECT_EQ(err->name(), "load_err");
  // A second lookup of the same name returns the very same instance.
  EXPECT_EQ(Image::imageNamed("load_err"), err);

  // A full file name that carries the @2x suffix is also found, and the name is kept exactly as
  // asked.
  auto icon = Image::imageNamed("icon29_29@2x.png");
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->size(), (Size{29, 29}));
  EXPECT_EQ(icon->name(), "icon29_29@2x.png");
  auto jpeg = JPEGRepresentation(icon, 0.8);
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(SniffImageFormat(*jpeg), ImageFormat::kJPEG);

  auto plain = Image::imageNamed("plain");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->scale(), 1);
  EXPECT_EQ(plain->size(), (Size{10, 4}));
}

TEST_F(NamedImages, MissingBrokenOrEscapingNamesGiveNull) {
  // Covers a name with no file, a file that does not decode with or without its extension, the
  // empty name, and paths that reach outside the bundle.
  for (const char* name : {"missing", "broken", "broken.png", "", "../bundle/plain", "/etc/passwd"})
    EXPECT_EQ(Image::imageNamed(name), nullptr) << name;
}

TEST(Colors, ClearIsOneInstanceAndComponentsConvert) {
  // clearColor returns one shared instance, and its components are white and alpha.
  EXPECT_EQ(Color::clearColor(), Color::clearColor());
  EXPECT_EQ(Color::clearColor()->components(), (std::vector<double>{0, 0}));
  auto grey = Color::colorWithWhite_alpha(0.25, 0.5);
  EXPECT_EQ(grey->numberOfComponents(), 2u);
  // A white-and-alpha colour widens to RGBA by repeating the white value.
  EXPECT_EQ(grey->rgba(), (Color::RGBA{0.25, 0.25, 0.25, 0.5}));
  EXPECT_EQ(grey->alpha(), 0.5);
  auto rgb = Color::colorWithRed_green_blue_alpha(1, 0.5, 0, 1);
  EXPECT_EQ(rgb->components(), (std::vector<double>{1, 0.5, 0, 1}));
  EXPECT_EQ(rgb->whiteAlpha(), std::nullopt);
  auto faded = rgb->colorWithAlphaComponent(0);
  EXPECT_EQ(faded->alpha(), 0);
  // A fully transparent colour made from another colour is a new instance, not the shared clear
  // one.
  EXPECT_NE(faded, Color::clearColor());
  auto pattern = Color::colorWithPatternImage(nullptr);
  EXPECT_TRUE(pattern->components().empty());
  EXPECT_EQ(pattern->alpha(), std::nullopt);
  // isEqual compares values, so black equals white 0 with alpha 1.
  EXPECT_TRUE(Color::blackColor()->isEqual(*Color::colorWithWhite_alpha(0, 1)));
}

}  // namespace
}  // namespace platform
