// An editable text area (the phone's text view): text with a font and
// colour, scrollable when longer than itself, and the keyboard. Headless,
// the keyboard is its notifications: a text view that becomes first
// responder brings the keyboard up (kKeyboardWillShowNotification with the
// keyboard's frame on the screen), resigning puts it down
// (kKeyboardWillHideNotification). A person's typing (typeText) changes the
// text and posts kTextViewTextDidChangeNotification, as the phone does;
// setText from code posts nothing.
#ifndef ORVIK_PLATFORM_UI_TEXT_VIEW_H_
#define ORVIK_PLATFORM_UI_TEXT_VIEW_H_

#include <memory>
#include <string>

#include "platform/ui/label.h"
#include "platform/ui/scroll_view.h"

namespace platform {

inline constexpr const char* kKeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* kKeyboardWillHideNotification = "UIKeyboardWillHideNotification";
// {"x", "y", "width", "height"} of the keyboard on the screen, in points.
inline constexpr const char* kKeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* kKeyboardAnimationDurationUserInfoKey =
    "UIKeyboardAnimationDurationUserInfoKey";
inline constexpr const char* kTextViewTextDidChangeNotification =
    "UITextViewTextDidChangeNotification";

// The keyboard's height on a phone held upright.
inline constexpr double kKeyboardHeight = 216;
inline constexpr double kKeyboardAnimationDuration = 0.25;

class TextView : public ScrollView {
 public:
  TextView();
  explicit TextView(const Rect& frame);
  ~TextView() override;
  std::string className() const override { return "UITextView"; }

  const std::string& text() const { return text_; }
  // Replaces the text; no notification (code, not a person, changed it).
  void setText(std::string text);
  const Font& font() const { return font_; }
  void setFont(Font font) { font_ = std::move(font); }
  // Black by default; null is taken as black.
  const ColorPtr& textColor() const { return textColor_; }
  void setTextColor(ColorPtr color);
  bool isEditable() const { return editable_; }
  void setEditable(bool editable) { editable_ = editable; }

  // The height the text takes at the view's width (insets of 8 above and
  // below, lines of 1.2 times the font size; a wide character about the
  // font size across, a narrow one half of it).
  double textContentHeight() const;

  // The keyboard. Becoming first responder shows it (once); an editable
  // view only. Returns whether the view is first responder afterwards.
  bool becomeFirstResponder();
  bool resignFirstResponder();
  bool isFirstResponder() const { return firstResponder_; }
  // Whether any text view of the process has the keyboard up.
  static bool isKeyboardShown();

  // A person typing at the end of the text: becomes first responder if it
  // is not, appends, and posts kTextViewTextDidChangeNotification.
  void typeText(const std::string& typed);
  // A person clearing the text (select all, delete), with the notification.
  void clearTextAsTyped();

 protected:
  // "text", "editable", "firstResponder".
  void addJSONMembers(Dictionary& out) const override;

 private:
  void postKeyboard(bool show);

  std::string text_;
  Font font_ = Font::systemFontOfSize(17);
  ColorPtr textColor_ = Color::blackColor();
  bool editable_ = true;
  bool firstResponder_ = false;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_UI_TEXT_VIEW_H_
