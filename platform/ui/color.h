// Colours as a phone keeps them: RGBA or a two-component grey (white level
// and alpha), channels from 0 to 1, or a pattern of an image, which has no
// component list. Colours are immutable and shared; the clear colour is one
// distinguished instance, so code may test for it by identity.
#ifndef ORVIK_PLATFORM_UI_COLOR_H_
#define ORVIK_PLATFORM_UI_COLOR_H_

#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/value.h"

namespace platform {

class Image;

class Color {
 public:
  enum class Space { kGray, kRGB, kPattern };

  struct RGBA {
    double red = 0, green = 0, blue = 0, alpha = 0;
    friend bool operator==(const RGBA&, const RGBA&) = default;
  };

  static std::shared_ptr<Color> colorWithRed_green_blue_alpha(double red, double green, double blue,
                                                              double alpha);
  static std::shared_ptr<Color> colorWithWhite_alpha(double white, double alpha);
  static std::shared_ptr<Color> colorWithPatternImage(std::shared_ptr<Image> image);

  // The one clear colour (grey 0, alpha 0): the same object on every call.
  static std::shared_ptr<Color> clearColor();
  // Greys, as the phone makes them.
  static std::shared_ptr<Color> blackColor();
  static std::shared_ptr<Color> whiteColor();
  static std::shared_ptr<Color> grayColor();
  static std::shared_ptr<Color> lightGrayColor();
  static std::shared_ptr<Color> darkGrayColor();
  // RGB primaries.
  static std::shared_ptr<Color> redColor();
  static std::shared_ptr<Color> greenColor();
  static std::shared_ptr<Color> blueColor();

  Space space() const { return space_; }
  // Two components for a grey, four for RGB, none for a pattern.
  const std::vector<double>& components() const { return components_; }
  size_t numberOfComponents() const { return components_.size(); }
  // Absent for a pattern colour.
  std::optional<double> alpha() const;
  // RGB channels of an RGB or grey colour (a grey gives equal channels);
  // absent for a pattern.
  std::optional<RGBA> rgba() const;
  // The white level and alpha of a grey colour; absent for other spaces, as
  // the phone declines the conversion.
  std::optional<std::pair<double, double>> whiteAlpha() const;
  const std::shared_ptr<Image>& patternImage() const { return pattern_; }

  // The same colour with another alpha (a new object, never the clear colour).
  std::shared_ptr<Color> colorWithAlphaComponent(double alpha) const;

  // Same space and components (patterns: same image).
  bool isEqual(const Color& other) const;

  // {"space": "gray"|"rgb"|"pattern", "components": [...]}.
  Value toJSON() const;

 private:
  Color(Space space, std::vector<double> components, std::shared_ptr<Image> pattern = nullptr)
      : space_(space), components_(std::move(components)), pattern_(std::move(pattern)) {}

  const Space space_;
  const std::vector<double> components_;
  const std::shared_ptr<Image> pattern_;
};

using ColorPtr = std::shared_ptr<Color>;

}  // namespace platform

#endif  // ORVIK_PLATFORM_UI_COLOR_H_
