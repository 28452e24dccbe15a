/*
 * Tests for alert views built with an optional cancel button and other buttons, then shown,
 * answered and dismissed. A delegate records each click and dismissal as a string, including
 * whether the alert was still visible at that call. Showing adds the alert to a process-wide list
 * of visible alerts and traces an "alert" event. answerFrontAlert acts on the alert shown last.
 */
#include "platform/ui/alert_view.h"

#include <gtest/gtest.h>

#include "ui_fixture.h"

namespace platform {
namespace {

class AlertLog : public AlertViewDelegate {
 public:
  void alertView_clickedButtonAtIndex(AlertView& a, int64_t i) override {
    // The visibility suffix shows that the click arrives while the alert is still up and that the
    // did-dismiss call comes after it is gone.
    log.push_back("clicked " + std::to_string(i) + (a.isVisible() ? " visible" : ""));
  }
  void alertView_willDismissWithButtonIndex(AlertView&, int64_t i) override {
    log.push_back("will dismiss " + std::to_string(i));
  }
  void alertView_didDismissWithButtonIndex(AlertView& a, int64_t i) override {
    log.push_back("did dismiss " + std::to_string(i) + (a.isVisible() ? " visible" : ""));
  }
  std::vector<std::string> log;
};

class Alerts : public UITest {
 protected:
  std::shared_ptr<AlertView> InstallAlert() {
    // The cancel title comes first, so it takes index 0 and the single other button takes index 1.
    return std::make_shared<AlertView>("", "您的手机未安装支持此功能的QQ，打算安装吗？", delegate,
                                       "取消", std::vector<std::string>{"好的"});
  }
  std::shared_ptr<AlertLog> delegate = std::make_shared<AlertLog>();
};

TEST_F(Alerts, ShowingRecordsAndTracesTheAlert) {
  auto alert = InstallAlert();
  EXPECT_EQ(alert->cancelButtonIndex(), 0);
  EXPECT_EQ(alert->firstOtherButtonIndex(), 1);
  EXPECT_EQ(alert->buttonTitleAtIndex(1), "好的");
  // An index past the last button gives nullopt rather than a title.
  EXPECT_EQ(alert->buttonTitleAtIndex(2), std::nullopt);
  alert->show();
  alert->show();  // already up: no second alert
  auto events = td.events("alert");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].fields.get("title"), Value(""));
  EXPECT_EQ(events[0].fields.get("message"), Value("您的手机未安装支持此功能的QQ，打算安装吗？"));
  EXPECT_EQ(events[0].fields.get("buttons"), Value(Array{"取消", "好的"}));
  ASSERT_EQ(AlertView::visibleAlerts().size(), 1u);
  EXPECT_TRUE(alert->isVisible());
  Value form = alert->toJSON();
  EXPECT_EQ(form["class"], Value("UIAlertView"));
  EXPECT_EQ(form["buttons"], Value(Array{"取消", "好的"}));
}

TEST_F(Alerts, AnsweringTellsTheDelegateThenDismisses) {
  InstallAlert()->show();  // the alert list keeps it alive while it shows
  ASSERT_TRUE(AlertView::answerFrontAlert(1).ok());
  EXPECT_EQ(delegate->log,
            (std::vector<std::string>{"clicked 1 visible", "will dismiss 1", "did dismiss 1"}));
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
  ASSERT_EQ(td.events("callback").size(), 1u);
  EXPECT_EQ(td.events("callback")[0].fields.get("name"), Value("alertView:clickedButtonAtIndex:"));
}

TEST_F(Alerts, BadAnswersAreErrorsThatChangeNothing) {
  Status none = AlertView::answerFrontAlert(0);
  ASSERT_FALSE(none.ok());
  EXPECT_NE(none.error().localizedDescription().find("no alert"), std::string::npos);

  auto alert = InstallAlert();
  alert->show();
  // 2 is one past the last button and -1 is below the first. Both are refused, and the alert stays
  // visible with its delegate untouched.
  for (int64_t index : {2, -1}) {
    Status bad = AlertView::answerFrontAlert(index);
    ASSERT_FALSE(bad.ok()) << index;
    EXPECT_NE(bad.error().localizedDescription().find("has no button"), std::string::npos);
  }
  EXPECT_TRUE(alert->isVisible());
  EXPECT_TRUE(delegate->log.empty());
}

TEST_F(Alerts, TheFrontAlertIsAnsweredFirstAndAGoneDelegateIsSkipped) {
  auto first = InstallAlert();
  // With no cancel title the cancel index is -1 and the traced title is null. The empty weak
  // pointer gives this alert no delegate at all.
  auto second =
      std::make_shared<AlertView>(std::nullopt, "second", std::weak_ptr<AlertViewDelegate>{},
                                  std::nullopt, std::vector<std::string>{"OK"});
  EXPECT_EQ(second->cancelButtonIndex(), -1);
  first->show();
  second->show();
  EXPECT_TRUE(td.events("alert")[1].fields.get("title").isNull());
  // Index 0 of the second alert is its only button, since it has no cancel button.
  ASSERT_TRUE(AlertView::answerFrontAlert(0).ok());
  EXPECT_FALSE(second->isVisible());
  EXPECT_TRUE(first->isVisible());
  // Dropping the fixture's strong reference expires the alert's weak delegate, so answering the
  // first alert must skip the delegate calls and still dismiss it.
  delegate.reset();
  ASSERT_TRUE(AlertView::answerFrontAlert(0).ok());
  EXPECT_TRUE(AlertView::visibleAlerts().empty());
}

TEST_F(Alerts, DismissingInCodeDoesNotClick) {
  auto alert = InstallAlert();
  alert->show();
  // Dismissing in code produces only the two dismiss calls, and clicking the hidden alert
  // afterwards is an error.
  alert->dismissWithClickedButtonIndex_animated(0, true);
  EXPECT_EQ(delegate->log, (std::vector<std::string>{"will dismiss 0", "did dismiss 0"}));
  EXPECT_FALSE(alert->clickButtonAtIndex(0).ok());
}

}  // namespace
}  // namespace platform
