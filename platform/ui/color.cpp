/*
 * Builds immutable colours through factories that turn NaN channels into 0. Components are laid
 * out by space: grey [white, alpha], RGB [r, g, b, a], pattern empty. The accessors read by
 * position from that layout, with alpha always the last component. clearColor is cached once;
 * every other named colour is a new object on each call.
 */
#include "platform/ui/color.h"

namespace platform {

namespace {

// Channels are kept as given (a phone keeps extended-range values too); NaN,
// which no comparison could make sense of, becomes 0.
double Channel(double v) { return v == v ? v : 0; }

}  // namespace

std::shared_ptr<Color> Color::colorWithRed_green_blue_alpha(double red, double green, double blue,
                                                            double alpha) {
  // Plain new is used because the constructor is private, which std::make_shared cannot reach.
  return std::shared_ptr<Color>(
      new Color(Space::kRGB, {Channel(red), Channel(green), Channel(blue), Channel(alpha)}));
}

std::shared_ptr<Color> Color::colorWithWhite_alpha(double white, double alpha) {
  return std::shared_ptr<Color>(new Color(Space::kGray, {Channel(white), Channel(alpha)}));
}

std::shared_ptr<Color> Color::colorWithPatternImage(std::shared_ptr<Image> image) {
  return std::shared_ptr<Color>(new Color(Space::kPattern, {}, std::move(image)));
}

std::shared_ptr<Color> Color::clearColor() {
  // A function-local static is built once, so every call returns the same pointer. By contrast,
  // blackColor() called twice gives two objects, which only isEqual finds equal.
  static const std::shared_ptr<Color> clear = colorWithWhite_alpha(0, 0);
  return clear;
}

std::shared_ptr<Color> Color::blackColor() { return colorWithWhite_alpha(0, 1); }
std::shared_ptr<Color> Color::whiteColor() { return colorWithWhite_alpha(1, 1); }
std::shared_ptr<Color> Color::grayColor() { return colorWithWhite_alpha(0.5, 1); }
// Light grey is white level 2/3 (about 0.667); dark grey is 1/3.
std::shared_ptr<Color> Color::lightGrayColor() { return colorWithWhite_alpha(2.0 / 3.0, 1); }
std::shared_ptr<Color> Color::darkGrayColor() { return colorWithWhite_alpha(1.0 / 3.0, 1); }
std::shared_ptr<Color> Color::redColor() { return colorWithRed_green_blue_alpha(1, 0, 0, 1); }
std::shared_ptr<Color> Color::greenColor() { return colorWithRed_green_blue_alpha(0, 1, 0, 1); }
std::shared_ptr<Color> Color::blueColor() { return colorWithRed_green_blue_alpha(0, 0, 1, 1); }

// The last component is the alpha for both grey and RGB layouts; the empty pattern list gives
// none.
std::optional<double> Color::alpha() const {
  if (components_.empty()) return std::nullopt;
  return components_.back();
}

std::optional<Color::RGBA> Color::rgba() const {
  switch (space_) {
    case Space::kGray:
      // Example: grey 0.5 with alpha 1 gives {0.5, 0.5, 0.5, 1}.
      return RGBA{components_[0], components_[0], components_[0], components_[1]};
    case Space::kRGB:
      return RGBA{components_[0], components_[1], components_[2], components_[3]};
    case Space::kPattern:
      break;
  }
  return std::nullopt;
}

std::optional<std::pair<double, double>> Color::whiteAlpha() const {
  if (space_ != Space::kGray) return std::nullopt;
  return std::make_pair(components_[0], components_[1]);
}

std::shared_ptr<Color> Color::colorWithAlphaComponent(double alpha) const {
  // A pattern has no component to replace, so it gets a new pattern colour of the same image and
  // the alpha is not used.
  if (space_ == Space::kPattern) return colorWithPatternImage(pattern_);
  // The components are copied and only the last one is replaced; a NaN alpha becomes 0. The result
  // is a new object, so grey 0 with alpha 0 made here is not the clear colour's pointer.
  std::vector<double> c = components_;
  c.back() = Channel(alpha);
  return std::shared_ptr<Color>(new Color(space_, std::move(c)));
}

bool Color::isEqual(const Color& other) const {
  // Doubles are compared exactly and images by pointer. RGB (0.5, 0.5, 0.5, 1) is not equal to
  // grey 0.5 with alpha 1, because their spaces differ.
  return space_ == other.space_ && components_ == other.components_ && pattern_ == other.pattern_;
}

Value Color::toJSON() const {
  Array comps;
  for (double c : components_) comps.emplace_back(c);
  // Example: whiteColor gives {"space": "gray", "components": [1, 1]}; a pattern gives an empty
  // array.
  const char* name = space_ == Space::kGray ? "gray" : space_ == Space::kRGB ? "rgb" : "pattern";
  return Dictionary{{"space", name}, {"components", std::move(comps)}};
}

}  // namespace platform
