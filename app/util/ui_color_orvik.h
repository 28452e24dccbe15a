// The app's colour operations over the platform colour: hexadecimal colour
// texts, 8-bit channels, the theme colour, and the checks and conversions
// the screens need.
#ifndef ORVIK_APP_UTIL_UI_COLOR_ORVIK_H_
#define ORVIK_APP_UTIL_UI_COLOR_ORVIK_H_

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/color.h"
#include "platform/ui/image.h"

namespace orvik::app::UIColorOrvik {

// The configuration's theme colour, "52bdb7" when it has none.
platform::ColorPtr themeColor();

platform::ColorPtr colorWithHexString(const std::string& hexString);
// "rrggbb" or "rgb", with or without a leading '#'. Any other length is a
// caller's mistake: it is refused with null (and a log line) rather than
// read out of range.
platform::ColorPtr colorWithHexString_alpha(const std::string& hexString, double alpha);

platform::ColorPtr colorWith8BitRed_green_blue(int64_t red, int64_t green, int64_t blue);
platform::ColorPtr colorWith8BitRed_green_blue_alpha(int64_t red, int64_t green, int64_t blue,
                                                     double alpha);

// "#abc" becomes "#aabbcc"; every other text is returned unchanged.
std::string hexStringTransformFromThreeCharacters(const std::string& hexString);
// Leading hexadecimal digits (after an optional 0x) as an unsigned 32-bit
// number; 0 without digits. Digits beyond 32 bits saturate, as the phone's
// scanner does.
uint32_t hexValueToUnsigned(const std::string& hexValue);

bool isColorClear(const platform::ColorPtr& color);
// A 1 x 1 image of the colour, at scale 1.
platform::ImagePtr imageFromColor(const platform::ColorPtr& color);
// "rrggbb" of an RGBA colour; absent for null and for colours without
// exactly four components.
std::optional<std::string> colorToHex(const platform::ColorPtr& color);

}  // namespace orvik::app::UIColorOrvik

#endif  // ORVIK_APP_UTIL_UI_COLOR_ORVIK_H_
