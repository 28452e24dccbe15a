// Alerts. Showing one records it as visible and traces
// {"event":"alert","title","message","buttons"}; the person or script at the
// device answers it by button index, which tells the delegate and dismisses
// the alert. A visible alert is kept alive by the alert list, as the phone
// keeps it while on screen. Main thread only.
#ifndef ORVIK_PLATFORM_UI_ALERT_VIEW_H_
#define ORVIK_PLATFORM_UI_ALERT_VIEW_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/ui/view.h"

namespace platform {

class AlertView;

class AlertViewDelegate {
 public:
  virtual ~AlertViewDelegate() = default;
  virtual void alertView_clickedButtonAtIndex(AlertView& /*alertView*/, int64_t /*buttonIndex*/) {}
  virtual void willPresentAlertView(AlertView& /*alertView*/) {}
  virtual void didPresentAlertView(AlertView& /*alertView*/) {}
  virtual void alertView_willDismissWithButtonIndex(AlertView& /*alertView*/,
                                                    int64_t /*buttonIndex*/) {}
  virtual void alertView_didDismissWithButtonIndex(AlertView& /*alertView*/,
                                                   int64_t /*buttonIndex*/) {}
};

class AlertView : public View {
 public:
  // initWithTitle:message:delegate:cancelButtonTitle:otherButtonTitles: —
  // the cancel button, when given, has index 0 and the others follow.
  AlertView(std::optional<std::string> title, std::optional<std::string> message,
            std::weak_ptr<AlertViewDelegate> delegate, std::optional<std::string> cancelButtonTitle,
            std::vector<std::string> otherButtonTitles);
  std::string className() const override { return "UIAlertView"; }

  const std::optional<std::string>& title() const { return title_; }
  void setTitle(std::optional<std::string> t) { title_ = std::move(t); }
  const std::optional<std::string>& message() const { return message_; }
  void setMessage(std::optional<std::string> m) { message_ = std::move(m); }
  // Not owned.
  std::shared_ptr<AlertViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<AlertViewDelegate> d) { delegate_ = std::move(d); }

  int64_t addButtonWithTitle(std::string title);
  int64_t numberOfButtons() const { return static_cast<int64_t>(buttons_.size()); }
  // Absent for an index out of range.
  std::optional<std::string> buttonTitleAtIndex(int64_t index) const;
  const std::vector<std::string>& buttonTitles() const { return buttons_; }
  // -1 without a cancel button.
  int64_t cancelButtonIndex() const { return cancelIndex_; }
  int64_t firstOtherButtonIndex() const;
  bool isVisible() const { return visible_; }

  // Puts the alert on screen (once; showing a visible alert again does
  // nothing) and traces it.
  void show();
  // The user tapped the button: the delegate hears clickedButtonAtIndex,
  // then the alert is dismissed. An index out of range or an alert that is
  // not visible is an error and changes nothing.
  Status clickButtonAtIndex(int64_t index);
  // Takes the alert off screen without a click (willDismiss / didDismiss).
  void dismissWithClickedButtonIndex_animated(int64_t index, bool animated);

  // The visible alerts, oldest first; the last is the one in front.
  static std::vector<std::shared_ptr<AlertView>> visibleAlerts();
  // Answers the alert in front; an error when there is none or the index is
  // out of range.
  static Status answerFrontAlert(int64_t index);

  // {"title", "message", "buttons"} as shown in `show json` and the trace.
  Value summaryJSON() const;

 protected:
  void addJSONMembers(Dictionary& out) const override;

 private:
  std::optional<std::string> title_, message_;
  std::weak_ptr<AlertViewDelegate> delegate_;
  std::vector<std::string> buttons_;
  int64_t cancelIndex_ = -1;
  bool visible_ = false;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_UI_ALERT_VIEW_H_
