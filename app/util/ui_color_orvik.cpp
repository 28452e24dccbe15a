/*
 * Turns hexadecimal colour texts and 8-bit channel values into platform colours, and turns a
 * colour back into text, into a one-pixel image or into a clear-or-not answer. A text passes
 * through colorWithHexString_alpha: a '#' is added if missing and the length is checked. A
 * three-digit form is then widened by hexStringTransformFromThreeCharacters, and each pair is
 * parsed by hexValueToUnsigned. Finally colorWith8BitRed_green_blue_alpha scales the channels to
 * 0..1. colorToHex reverses that scaling for four-component colours.
 */
#include "app/util/ui_color_orvik.h"

#include <cmath>
#include <cstdio>

#include "app/util/ov_community_config.h"
#include "platform/runtime/trace.h"

namespace orvik::app::UIColorOrvik {

namespace {

// Written without '#'; colorWithHexString_alpha adds it.
constexpr const char* kDefaultThemeColor = "52bdb7";

// Value of one hexadecimal digit in either case, or -1 for any other character, which ends
// hexValueToUnsigned's scan.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

platform::ColorPtr themeColor() {
  auto text = OVCommunityConfig::shareConfig()->themeColorString();
  // Only an empty text falls back to the default; a non-empty malformed text yields null, not the
  // default.
  return colorWithHexString(text.empty() ? kDefaultThemeColor : text);
}

platform::ColorPtr colorWithHexString(const std::string& hexString) {
  return colorWithHexString_alpha(hexString, 1.0);
}

platform::ColorPtr colorWithHexString_alpha(const std::string& hexString, double alpha) {
  std::string text = hexString;
  // Lengths are counted with the '#': "abc" becomes "#abc" (4) and "aabbcc" becomes "#aabbcc" (7);
  // an empty text becomes "#" (1) and is refused.
  if (text.empty() || text.front() != '#') text = "#" + text;
  if (!(7 == text.size() || 4 == text.size())) {
    platform::Log("colorWithHexString: \"" + hexString + "\" is not a 3- or 6-digit colour");
    return nullptr;
  }
  text = hexStringTransformFromThreeCharacters(text);
  uint32_t channels[3];
  // The text is now "#rrggbb", and pair i starts at 1 + 2i: "#0f8" widens to "#00ff88", giving 0,
  // 255, 136. A pair such as "1z" reads as 1, because parsing stops at the first non-digit.
  for (int i = 0; i < 3; ++i) channels[i] = hexValueToUnsigned("0x" + text.substr(1 + 2 * i, 2));
  return colorWith8BitRed_green_blue_alpha(channels[0], channels[1], channels[2], alpha);
}

platform::ColorPtr colorWith8BitRed_green_blue(int64_t red, int64_t green, int64_t blue) {
  return colorWith8BitRed_green_blue_alpha(red, green, blue, 1.0);
}

platform::ColorPtr colorWith8BitRed_green_blue_alpha(int64_t red, int64_t green, int64_t blue,
                                                     double alpha) {
  // Divides in float and then widens, so 255 gives 1.0 and 136 about 0.533; channels are not
  // clamped to 0..255 here.
  auto channel = [](int64_t v) { return static_cast<double>(static_cast<float>(v) / 255.0f); };
  return platform::Color::colorWithRed_green_blue_alpha(channel(red), channel(green), channel(blue),
                                                        alpha);
}

std::string hexStringTransformFromThreeCharacters(const std::string& hexString) {
  // Only the length is checked, so the first character is dropped whatever it is.
  if (hexString.size() != 4) return hexString;
  std::string out = "#";
  for (size_t i = 1; i < 4; ++i) out += std::string(2, hexString[i]);
  return out;
}

uint32_t hexValueToUnsigned(const std::string& hexValue) {
  size_t i = 0;
  // An optional 0x or 0X is skipped; "0x" alone gives 0.
  if (hexValue.size() >= 2 && hexValue[0] == '0' && (hexValue[1] == 'x' || hexValue[1] == 'X'))
    i = 2;
  uint64_t value = 0;
  for (; i < hexValue.size(); ++i) {
    int d = HexDigit(hexValue[i]);
    if (d < 0) break;
    value = value * 16 + static_cast<uint64_t>(d);
    // Checked after every digit, so the 64-bit accumulator is at most one digit past 32 bits and
    // cannot wrap.
    if (value > UINT32_MAX) return UINT32_MAX;
  }
  return static_cast<uint32_t>(value);
}

bool isColorClear(const platform::ColorPtr& color) {
  if (!color) return false;
  if (color == platform::Color::clearColor()) return true;
  const auto& c = color->components();
  if (c.empty()) return true;
  // Two components are grey and alpha; with four or more, alpha is the fourth; with one or three,
  // the last component is used.
  double alpha = c.size() == 2 ? c[1] : (c.size() > 3 ? c[3] : c.back());
  return alpha <= 0;
}

platform::ImagePtr imageFromColor(const platform::ColorPtr& color) {
  if (!color) return nullptr;
  return platform::Image::imageWithColor_size(*color, platform::Size{1, 1}, 1);
}

std::optional<std::string> colorToHex(const platform::ColorPtr& color) {
  if (!color || color->numberOfComponents() != 4) return std::nullopt;
  const auto& c = color->components();
  auto channel = [](double v) {
    // 0.533 × 255 ≈ 135.9 rounds to 136, so the channels of colorWithHexString come back
    // unchanged.
    return static_cast<int>(std::round(static_cast<float>(v * 255.0)));
  };
  char text[16];
  // Lowercase, without '#' and without alpha, in the form colorWithHexString accepts.
  std::snprintf(text, sizeof text, "%02x%02x%02x", channel(c[0]), channel(c[1]), channel(c[2]));
  return std::string(text);
}

}  // namespace orvik::app::UIColorOrvik
