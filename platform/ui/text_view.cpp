/*
 * Holds a text view's text, font and colour, estimates the height its text wraps to, and moves the
 * app process's single keyboard between text views. The keyboard's owner is a weak pointer kept in
 * the current AppContext, so every text view of that process shares it. Becoming first responder
 * takes the keyboard from the previous owner. Showing and hiding are reported only as
 * NotificationCenter posts. The typing helpers call becomeFirstResponder before they change the
 * text and post the change notification.
 */
#include "platform/ui/text_view.h"

#include <cmath>

#include "platform/device/app_context.h"
#include "platform/foundation/text.h"
#include "platform/runtime/notification_center.h"
#include "platform/ui/view_controller.h"

namespace platform {

namespace {

constexpr double kInset = 8;
constexpr double kSideInset = 5;

// Which text view of the process has the keyboard (at most one).
struct KeyboardState {
  // Weak, so a text view freed while it is first responder leaves the keyboard counted as hidden.
  std::weak_ptr<TextView> owner;
};

// Fetched from the current AppContext, so each app process has its own owner.
std::shared_ptr<KeyboardState> Keyboard() { return AppContext::Current()->get<KeyboardState>(); }

}  // namespace

TextView::TextView() : TextView(Rect()) {}

TextView::TextView(const Rect& frame) : ScrollView(frame) {}

TextView::~TextView() = default;

void TextView::setText(std::string text) { text_ = std::move(text); }

void TextView::setTextColor(ColorPtr color) {
  textColor_ = color ? std::move(color) : Color::blackColor();
}

double TextView::textContentHeight() const {
  const double size = font_.pointSize;
  const double lineHeight = std::ceil(size * 1.2);
  // The wrap width is the view's width less the side insets, but never less than one font size, so
  // a narrow or zero-width view still fits about two narrow characters per line.
  const double width = std::max(size, bounds().size.width - 2 * kSideInset);
  double lines = 0;
  double run = 0;
  bool any = false;
  auto endLine = [&] {
    // Each line takes at least one row, even when it is empty; otherwise it takes as many rows as
    // its estimated width fills. Example: 17-point font in a view 110 wide gives width 100; 30
    // ASCII characters give run 255 and ceil(2.55) = 3 rows.
    lines += std::max(1.0, std::ceil(run / width));
    run = 0;
  };
  for (char16_t c : ToUTF16(text_)) {
    any = true;
    if (c == u'\n') {
      endLine();
      continue;
    }
    // ASCII code units count as half the font size wide; every other UTF-16 unit counts as the
    // full size.
    run += c < 0x80 ? size * 0.5 : size;
  }
  // Counts the last line, which has no newline after it; empty text counts as one line. Example:
  // at 17 points lineHeight is ceil(20.4) = 21, so one line gives 21 + 16 = 37.
  if (any || text_.empty()) endLine();
  return lines * lineHeight + 2 * kInset;
}

bool TextView::isKeyboardShown() { return !Keyboard()->owner.expired(); }

void TextView::postKeyboard(bool show) {
  // The posted frame is where the keyboard ends up: a band kKeyboardHeight tall across the
  // screen's width, at the bottom when shown and just below the screen when hidden. Example: a
  // screen 667 high gives y 451 for show and y 667 for hide.
  const Rect screen = MainScreenBounds();
  const double height = kKeyboardHeight;
  Dictionary frame{{"x", Value(0.0)},
                   {"y", Value(show ? screen.size.height - height : screen.size.height)},
                   {"width", Value(screen.size.width)},
                   {"height", Value(height)}};
  NotificationCenter::defaultCenter().post(
      show ? kKeyboardWillShowNotification : kKeyboardWillHideNotification, this,
      Dictionary{{kKeyboardFrameEndUserInfoKey, Value(std::move(frame))},
                 {kKeyboardAnimationDurationUserInfoKey, Value(kKeyboardAnimationDuration)}});
}

bool TextView::becomeFirstResponder() {
  // Already first responder: nothing changes and no second show notification is posted.
  if (firstResponder_) return true;
  if (!editable_) return false;
  auto keyboard = Keyboard();
  const bool wasShown = !keyboard->owner.expired();
  // The previous owner loses first-responder status without resigning, so no hide notification is
  // posted for it.
  if (auto other = keyboard->owner.lock()) other->firstResponder_ = false;
  firstResponder_ = true;
  keyboard->owner = sharedAs<TextView>();
  // Moving the keyboard from one text view to another leaves it up.
  if (!wasShown) postKeyboard(true);
  return true;
}

bool TextView::resignFirstResponder() {
  if (!firstResponder_) return true;
  firstResponder_ = false;
  auto keyboard = Keyboard();
  // The owner is cleared only if it is still this view, so a view that has since taken the
  // keyboard keeps it.
  if (keyboard->owner.lock().get() == this) keyboard->owner.reset();
  postKeyboard(false);
  return true;
}

void TextView::typeText(const std::string& typed) {
  // The result is ignored: the text changes and the notification is posted even when the view is
  // not editable and stays out of first responder.
  becomeFirstResponder();
  text_ += typed;
  NotificationCenter::defaultCenter().post(kTextViewTextDidChangeNotification, this);
}

void TextView::clearTextAsTyped() {
  becomeFirstResponder();
  text_.clear();
  NotificationCenter::defaultCenter().post(kTextViewTextDidChangeNotification, this);
}

void TextView::addJSONMembers(Dictionary& out) const {
  out.set("text", text_);
  out.set("editable", editable_);
  out.set("firstResponder", firstResponder_);
}

}  // namespace platform
