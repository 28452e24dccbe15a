/*
 * Constructs labels that ignore touches by default, keeps the text colour non-null, and describes
 * a label in JSON by its optional text.
 */
#include "platform/ui/label.h"

namespace platform {

Label::Label() : Label(Rect()) {}

Label::Label(const Rect& frame) : View(frame) { setUserInteractionEnabled(false); }

void Label::setTextColor(ColorPtr color) {
  textColor_ = color ? std::move(color) : Color::blackColor();
}

void Label::addJSONMembers(Dictionary& out) const {
  out.set("text", text_ ? Value(*text_) : Value());
}

}  // namespace platform
