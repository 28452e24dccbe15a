// The text view and its keyboard: a person's typing posts the change, code's
// setText does not; becoming first responder brings the keyboard up once and
// resigning puts it down, with the keyboard's frame on the screen.
#include "platform/ui/text_view.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/runtime/notification_center.h"
#include "platform/ui/activity_indicator_view.h"
#include "ui_fixture.h"

namespace platform {
namespace {

// Records every keyboard show and hide and every text change posted to the default center, in
// order. The observers are kept in a member for the whole life of the fixture.
class TextViewTest : public UITest {
 protected:
  void SetUp() override {
    auto& center = NotificationCenter::defaultCenter();
    for (const char* name : {kKeyboardWillShowNotification, kKeyboardWillHideNotification,
                             kTextViewTextDidChangeNotification}) {
      observers_.emplace_back(center, center.addObserver(name, [this](const Notification& n) {
        heard.push_back(n);
      }));
    }
  }
  std::vector<Notification> heard;

 private:
  std::vector<ScopedObserver> observers_;
};

TEST_F(TextViewTest, TypingPostsTheChangeAndBringsTheKeyboardUpOnce) {
  auto text = std::make_shared<TextView>(Rect(0, 60, 320, 468));
  // Text set by code posts no change and does not bring up the keyboard.
  text->setText("code");
  EXPECT_TRUE(heard.empty());
  EXPECT_FALSE(TextView::isKeyboardShown());
  // Typing makes the view first responder, which posts keyboard-will-show before the text change.
  text->typeText(" and typing");
  EXPECT_EQ(text->text(), "code and typing");
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[0].name, kKeyboardWillShowNotification);
  const Value& frame = heard[0].userInfo.get(kKeyboardFrameEndUserInfoKey);
  EXPECT_EQ(frame["height"], Value(216.0));
  // The keyboard is 216 high at the bottom of a 568-high screen, so its top is at y 352.
  EXPECT_EQ(frame["y"], Value(568.0 - 216));
  EXPECT_EQ(heard[1].name, kTextViewTextDidChangeNotification);
  EXPECT_EQ(heard[1].object, text.get());
  EXPECT_TRUE(text->isFirstResponder());
  EXPECT_TRUE(TextView::isKeyboardShown());

  // The second typing adds only the change notification.
  text->typeText("!");  // the keyboard is up already
  EXPECT_EQ(heard.size(), 3u);
  EXPECT_TRUE(text->resignFirstResponder());
  EXPECT_EQ(heard.back().name, kKeyboardWillHideNotification);
  EXPECT_FALSE(TextView::isKeyboardShown());
  text->clearTextAsTyped();
  EXPECT_EQ(text->text(), "");

  // A view that is not editable refuses to become first responder.
  auto readOnly = std::make_shared<TextView>();
  readOnly->setEditable(false);
  text->resignFirstResponder();
  EXPECT_FALSE(readOnly->becomeFirstResponder());
}

TEST_F(TextViewTest, TheContentHeightGrowsWithTheLines) {
  TextView text(Rect(0, 0, 320, 200));
  const double empty = text.textContentHeight();
  // One line is ceil(17 * 1.2) = 21 high, and 16 is added, so an empty view is 37 high and two
  // lines make 58.
  EXPECT_EQ(empty, std::ceil(17 * 1.2) + 16);
  text.setText("one\ntwo");
  EXPECT_EQ(text.textContentHeight(), 2 * std::ceil(17 * 1.2) + 16);
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += "字";
  // Forty wide characters on one line wrap in a 320-wide view, so the height goes past two lines.
  text.setText(wide);
  EXPECT_GT(text.textContentHeight(), 2 * std::ceil(17 * 1.2) + 16);
}

TEST_F(TextViewTest, TheIndicatorShowsOnlyWhileItSpins) {
  ActivityIndicatorView spinner;
  // A new spinner starts hidden, since hidesWhenStopped is on by default.
  EXPECT_TRUE(spinner.isHidden());
  spinner.startAnimating();
  EXPECT_FALSE(spinner.isHidden());
  EXPECT_TRUE(spinner.isAnimating());
  spinner.stopAnimating();
  EXPECT_TRUE(spinner.isHidden());
  spinner.setHidesWhenStopped(false);
  // Turning hidesWhenStopped off shows a stopped spinner straight away.
  EXPECT_FALSE(spinner.isHidden());
}

}  // namespace
}  // namespace platform
