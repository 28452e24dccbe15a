// A line (or lines) of text with a font, colour and alignment.
#ifndef ORVIK_PLATFORM_UI_LABEL_H_
#define ORVIK_PLATFORM_UI_LABEL_H_

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ui/view.h"

namespace platform {

struct Font {
  std::string fontName;
  double pointSize = 17;

  static Font systemFontOfSize(double size) { return {".SystemFont", size}; }
  static Font boldSystemFontOfSize(double size) { return {".SystemFont-Bold", size}; }
  friend bool operator==(const Font&, const Font&) = default;
};

enum class TextAlignment : int64_t {
  kLeft = 0,
  kCenter = 1,
  kRight = 2,
  kJustified = 3,
  kNatural = 4
};

class Label : public View {
 public:
  // Labels do not take touches unless told to.
  Label();
  explicit Label(const Rect& frame);
  std::string className() const override { return "UILabel"; }

  // Absent and empty are different: a label that was never given text.
  const std::optional<std::string>& text() const { return text_; }
  void setText(std::optional<std::string> text) { text_ = std::move(text); }
  const Font& font() const { return font_; }
  void setFont(Font font) { font_ = std::move(font); }
  // Black by default; null is taken as black, as the phone does.
  const ColorPtr& textColor() const { return textColor_; }
  void setTextColor(ColorPtr color);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a) { alignment_ = a; }
  int64_t numberOfLines() const { return lines_; }
  void setNumberOfLines(int64_t n) { lines_ = n; }

 protected:
  void addJSONMembers(Dictionary& out) const override;

 private:
  std::optional<std::string> text_;
  Font font_ = Font::systemFontOfSize(17);
  ColorPtr textColor_ = Color::blackColor();
  TextAlignment alignment_ = TextAlignment::kLeft;
  int64_t lines_ = 1;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_UI_LABEL_H_
