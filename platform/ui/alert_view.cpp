/*
 * Keeps each alert's button titles and a per-process list of visible alerts, which lives in the
 * app context. show() puts a strong reference in that list and traces the summary.
 * clickButtonAtIndex tells the delegate and then calls dismissWithClickedButtonIndex_animated,
 * which wraps the removal from the list in willDismiss and didDismiss calls. answerFrontAlert
 * clicks the most recently shown alert that is still visible.
 */
#include "platform/ui/alert_view.h"

#include <algorithm>

#include "platform/device/app_context.h"
#include "platform/runtime/trace.h"

namespace platform {

namespace {

constexpr int64_t kNoAlert = 1;
constexpr int64_t kBadButtonIndex = 2;
constexpr const char* kAlertErrorDomain = "OrvikAlertErrorDomain";

// The app process's alerts on screen, oldest first. Main thread only.
struct VisibleAlerts {
  std::vector<std::shared_ptr<AlertView>> alerts;
};
// The list is looked up from AppContext::Current() on every call and is not cached.
std::vector<std::shared_ptr<AlertView>>& Visible() {
  // The context keeps the list for as long as the app's process runs.
  return AppContext::Current()->get<VisibleAlerts>()->alerts;
}

Value OptionalText(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }

}  // namespace

AlertView::AlertView(std::optional<std::string> title, std::optional<std::string> message,
                     std::weak_ptr<AlertViewDelegate> delegate,
                     std::optional<std::string> cancelButtonTitle,
                     std::vector<std::string> otherButtonTitles)
    : title_(std::move(title)), message_(std::move(message)), delegate_(std::move(delegate)) {
  // With a cancel title, buttons_ becomes [cancel, others...] and cancelIndex_ is 0; without one,
  // cancelIndex_ stays -1 and the other buttons start at index 0.
  if (cancelButtonTitle) {
    cancelIndex_ = 0;
    buttons_.push_back(std::move(*cancelButtonTitle));
  }
  for (auto& b : otherButtonTitles) buttons_.push_back(std::move(b));
}

int64_t AlertView::addButtonWithTitle(std::string title) {
  buttons_.push_back(std::move(title));
  // Returns the new button's index; for example, an alert with a cancel button and one other
  // button gets 2.
  return numberOfButtons() - 1;
}

std::optional<std::string> AlertView::buttonTitleAtIndex(int64_t index) const {
  if (index < 0 || index >= numberOfButtons()) return std::nullopt;
  return buttons_[static_cast<size_t>(index)];
}

int64_t AlertView::firstOtherButtonIndex() const {
  // Index 0 is skipped only when it is the cancel button. For a cancel-only alert, first is 1,
  // which is not below the count of 1, so the result is -1.
  int64_t first = cancelIndex_ == 0 ? 1 : 0;
  return first < numberOfButtons() ? first : -1;
}

Value AlertView::summaryJSON() const {
  Array buttons(buttons_.begin(), buttons_.end());
  return Dictionary{{"title", OptionalText(title_)},
                    {"message", OptionalText(message_)},
                    {"buttons", std::move(buttons)}};
}

void AlertView::addJSONMembers(Dictionary& out) const {
  Value members = summaryJSON();
  for (const auto& [k, v] : members.asDictionary()) out.set(k, v);
}

void AlertView::show() {
  if (visible_) return;
  // When sharedAs yields null, the alert is not shown and no delegate call is made.
  auto self = sharedAs<AlertView>();
  if (!self) return;
  if (auto d = delegate()) d->willPresentAlertView(*this);
  visible_ = true;
  Visible().push_back(self);
  Trace::shared().emit("alert", summaryJSON().asDictionary());
  if (auto d = delegate()) d->didPresentAlertView(*this);
}

Status AlertView::clickButtonAtIndex(int64_t index) {
  if (!visible_) {
    return Error::WithMessage(kAlertErrorDomain, kNoAlert, "the alert is not on screen");
  }
  if (index < 0 || index >= numberOfButtons()) {
    return Error::WithMessage(kAlertErrorDomain, kBadButtonIndex,
                              "the alert has no button " + std::to_string(index) + " (it has " +
                                  std::to_string(numberOfButtons()) + ")");
  }
  // Holds the alert while its delegate runs: dismissing drops the list's hold.
  auto self = sharedAs<AlertView>();
  if (auto d = delegate()) {
    TraceCallback("alertView:clickedButtonAtIndex:");
    d->alertView_clickedButtonAtIndex(*this, index);
  }
  // Passes the clicked index, so willDismiss and didDismiss see the same index as
  // clickedButtonAtIndex. If the delegate already dismissed the alert, this call returns early.
  dismissWithClickedButtonIndex_animated(index, true);
  return Status::OK();
}

void AlertView::dismissWithClickedButtonIndex_animated(int64_t index, bool) {
  // Dismissing an alert that is not visible does nothing, so a delegate that dismisses from
  // clickedButtonAtIndex gets only one will/did pair.
  if (!visible_) return;
  // Taken before erasing: if the list held the last reference, the alert would otherwise be
  // destroyed while its didDismiss call still runs.
  auto self = sharedAs<AlertView>();
  if (auto d = delegate()) d->alertView_willDismissWithButtonIndex(*this, index);
  visible_ = false;
  auto& list = Visible();
  list.erase(std::remove(list.begin(), list.end(), self), list.end());
  if (auto d = delegate()) d->alertView_didDismissWithButtonIndex(*this, index);
}

std::vector<std::shared_ptr<AlertView>> AlertView::visibleAlerts() { return Visible(); }

Status AlertView::answerFrontAlert(int64_t index) {
  if (Visible().empty())
    return Error::WithMessage(kAlertErrorDomain, kNoAlert, "no alert is on screen");
  // back() is the most recently shown alert, which this code treats as the one in front.
  auto front = Visible().back();
  return front->clickButtonAtIndex(index);
}

}  // namespace platform
