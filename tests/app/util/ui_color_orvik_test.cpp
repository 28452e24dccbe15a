/*
 * Tests the UIColorOrvik helpers. They parse hex strings of three or six digits with an optional
 * leading #, scan hex values, and build colours from 8-bit channels. They also turn RGB colours
 * back into six-digit hex, detect clear colours, make one-pixel images and read the build's theme
 * colour. Channel values are compared exactly, so every expected value goes through the same
 * single-precision division by 255.
 */
#include "app/util/ui_color_orvik.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/device/test_device.h"

namespace orvik::app {
namespace {

using namespace UIColorOrvik;

// Returns a colour's components, or an empty list for null, so a failed parse compares unequal
// instead of dereferencing null.
std::vector<double> Channels(const platform::ColorPtr& c) {
  return c ? c->components() : std::vector<double>{};
}

// The expected channel value is v/255 computed in float and then widened: 0x52 = 82 gives 82/255 ≈
// 0.3216.
double Byte(uint32_t v) { return static_cast<float>(v) / 255.0f; }

TEST(UIColorOrvikTest, HexTextsParseToTheirChannels) {
  struct Case {
    const char* text;
    uint32_t r, g, b;
  } cases[] = {
      {"52bdb7", 0x52, 0xbd, 0xb7}, {"#52bdb7", 0x52, 0xbd, 0xb7}, {"abc", 0xaa, 0xbb, 0xcc},
      {"#abc", 0xaa, 0xbb, 0xcc},   {"AABBCC", 0xaa, 0xbb, 0xcc},  {"zz0000", 0, 0, 0},
      {"5z0000", 0x5, 0, 0},        {"f3f3f3", 0xf3, 0xf3, 0xf3},
  };
  // Uppercase, # and three-digit forms give the same channels. In "zz0000" and "5z0000" each
  // channel pair scans only its leading hex digits, giving 0 and 5.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto color = colorWithHexString(c.text);
    ASSERT_TRUE(color);
    EXPECT_EQ(Channels(color), (std::vector<double>{Byte(c.r), Byte(c.g), Byte(c.b), 1.0}));
  }
  // The alpha argument is passed through unchanged.
  EXPECT_EQ(colorWithHexString_alpha("52bdb7", 0.25)->components()[3], 0.25);
}

TEST(UIColorOrvikTest, LengthsOutsideTheContractAreRefusedNotReadOutOfRange) {
  // Lengths other than 3 or 6 digits after an optional # return null: empty text, a bare #, five
  // digits, and seven digits with or without #.
  for (const char* text : {"", "#", "12345", "#1234567", "52bdb7a"})
    EXPECT_EQ(colorWithHexString(text), nullptr) << text;
}

TEST(UIColorOrvikTest, ThreeCharacterExpansionOnlyForHashAndThreeDigits) {
  // Each digit is doubled only when the text is # followed by three digits; any other input,
  // including three digits without #, comes back unchanged.
  EXPECT_EQ(hexStringTransformFromThreeCharacters("#abc"), "#aabbcc");
  EXPECT_EQ(hexStringTransformFromThreeCharacters("#aabbcc"), "#aabbcc");
  EXPECT_EQ(hexStringTransformFromThreeCharacters("abc"), "abc");
}

TEST(UIColorOrvikTest, HexValuesScanLeadingDigits) {
  EXPECT_EQ(hexValueToUnsigned("0x52"), 0x52u);
  EXPECT_EQ(hexValueToUnsigned("0XfF"), 0xffu);
  EXPECT_EQ(hexValueToUnsigned("bd"), 0xbdu);
  // Scanning stops at the first non-hex character, so "0x5z" reads as 5 and "0xzz" as 0.
  EXPECT_EQ(hexValueToUnsigned("0x5z"), 0x5u);
  EXPECT_EQ(hexValueToUnsigned("0xzz"), 0u);
  EXPECT_EQ(hexValueToUnsigned(""), 0u);
  // A value longer than 32 bits still reads as 0xffffffff.
  EXPECT_EQ(hexValueToUnsigned("0x1ffffffff"), 0xffffffffu);
}

TEST(UIColorOrvikTest, EightBitChannelsAreSinglePrecisionFractions) {
  auto c = colorWith8BitRed_green_blue(255, 128, 0);
  // 255 and 0 map exactly to 1 and 0, while 128 becomes 128/255 in float.
  EXPECT_EQ(c->components(), (std::vector<double>{1.0, Byte(128), 0.0, 1.0}));
  EXPECT_EQ(colorWith8BitRed_green_blue_alpha(0, 0, 0, 0.3)->components()[3], 0.3);
}

TEST(UIColorOrvikTest, ColorToHexRoundsHalvesAwayAndRefusesOtherShapes) {
  // 0.5·255 = 127.5 rounds away from zero to 128 = 0x80, which gives ff8000. A grey colour made
  // from white and alpha has no RGB form and yields nullopt, and so does null.
  EXPECT_EQ(colorToHex(platform::Color::colorWithRed_green_blue_alpha(1, 0.5, 0, 1)), "ff8000");
  EXPECT_EQ(colorToHex(colorWithHexString("52bdb7")), "52bdb7");
  EXPECT_EQ(colorToHex(platform::Color::colorWithWhite_alpha(0.5, 1)), std::nullopt);
  EXPECT_EQ(colorToHex(nullptr), std::nullopt);
}

TEST(UIColorOrvikTest, ClearColours) {
  // A colour counts as clear when its alpha is 0, whatever its other channels, in both RGB and
  // white form.
  EXPECT_TRUE(isColorClear(platform::Color::clearColor()));
  EXPECT_TRUE(isColorClear(platform::Color::colorWithRed_green_blue_alpha(1, 0, 0, 0)));
  EXPECT_TRUE(isColorClear(platform::Color::colorWithWhite_alpha(1, 0)));
  EXPECT_FALSE(isColorClear(platform::Color::colorWithRed_green_blue_alpha(1, 0, 0, 1)));
  EXPECT_FALSE(isColorClear(platform::Color::colorWithWhite_alpha(0, 0.5)));
}

TEST(UIColorOrvikTest, ImageFromColourIsOnePixel) {
  auto image = imageFromColor(colorWithHexString("52bdb7"));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixelWidth(), 1u);
  EXPECT_EQ(image->pixelHeight(), 1u);
  EXPECT_EQ(image->scale(), 1.0);
}

TEST(UIColorOrvikTest, ThemeColourIsTheBuildsColour) {
  platform::TestDevice td;
  // With a test device present, the theme colour converts back to the same hex that
  // OVCommunityConfig::themeColorString returns.
  EXPECT_EQ(colorToHex(themeColor()), "52bdb7");
}

}  // namespace
}  // namespace orvik::app
