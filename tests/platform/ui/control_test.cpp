/*
 * Drives buttons, gesture recognizers, plain touch-handling views, image views and scroll views
 * through simulated touches and direct calls. It checks which view takes each touch, which control
 * events and actions follow, and what state each view reports afterwards. The Touches fixture
 * builds a visible window with a sheet across its lower part and a tagged button on that sheet;
 * the button's touch-up-inside action appends the sender's tag to taps. Each TEST_F starts from a
 * fresh fixture, so taps starts empty. The ButtonStates, ImageViews and ScrollViews tests stand
 * alone and check per-state values, the serialized image name and a delegate's call log.
 */
#include <gtest/gtest.h>

#include "platform/ui/button.h"
#include "platform/ui/gesture_recognizer.h"
#include "platform/ui/image_view.h"
#include "platform/ui/scroll_view.h"
#include "platform/ui/touch_simulation.h"
#include "platform/ui/window.h"
#include "ui_fixture.h"

namespace platform {
namespace {

// Makes a 1x1 opaque black image that carries the given name; the tests only ever compare names,
// never pixels.
ImagePtr Named(const std::string& name) {
  Bitmap b{1, 1, {0, 0, 0, 255}};
  return Image::imageWithBitmap(b, 1, name);
}

// The button sits at (16, 30) inside a sheet whose origin is (0, 270), so in window coordinates it
// spans x 16..76 and y 300..360. The tap point (46, 330) is its centre.
class Touches : public UITest {
 protected:
  void SetUp() override {
    window = std::make_shared<Window>(Rect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    sheet = std::make_shared<View>(Rect(0, 270, 320, 210));
    window->addSubview(sheet);
    button = Button::buttonWithType(ButtonType::kCustom);
    button->setFrame(Rect(16, 30, 60, 60));
    button->setTag(1);
    // The target is an empty pointer. Such an action still fires on every send, unlike one whose
    // target has expired, so the tests below can count taps alongside their own actions.
    button->addTarget_action_forControlEvents(
        {}, [this](Control& sender) { taps.push_back(sender.tag()); }, kControlEventTouchUpInside);
    sheet->addSubview(button);
  }
  std::shared_ptr<Window> window;
  std::shared_ptr<View> sheet;
  std::shared_ptr<Button> button;
  std::vector<int64_t> taps;
};

TEST_F(Touches, ATapOnAButtonSendsTouchUpInside) {
  // SimulateTap returns the view that took the touch, or nullptr when none did.
  EXPECT_EQ(SimulateTap(window, {46, 330}), button);
  EXPECT_EQ(taps, std::vector<int64_t>{1});
  EXPECT_FALSE(button->isHighlighted());
  EXPECT_EQ(SimulateTapOnView(button), button);
  EXPECT_EQ(taps.size(), 2u);
  // Beside the button nothing is sent.
  SimulateTap(window, {200, 330});
  EXPECT_EQ(taps.size(), 2u);
}

TEST_F(Touches, ButtonHighlightsWhileDownAndLiftingFarOutsideIsTouchUpOutside) {
  int outside = 0;
  button->addTarget_action_forControlEvents(
      {}, [&](Control&) { ++outside; }, kControlEventTouchUpOutside);
  auto touch = SimulatedTouch::begin(window, {46, 330});
  ASSERT_TRUE(touch);
  EXPECT_TRUE(button->isHighlighted());
  EXPECT_EQ(button->state(), kControlStateHighlighted);
  // The new x of 136 is 60 points past the button's right edge at window x 76.
  touch->moveTo({16 + 60 + 60, 330});  // outside the bounds, within the tracking slop
  EXPECT_TRUE(button->isHighlighted());
  // This point is far from the button, so the highlight drops, and lifting here reports
  // touch-up-outside instead of touch-up-inside.
  touch->moveTo({300, 470});
  EXPECT_FALSE(button->isHighlighted());
  touch->end();
  EXPECT_TRUE(taps.empty());
  EXPECT_EQ(outside, 1);
}

TEST_F(Touches, ActionsOfAGoneTargetAreSkippedAndDisabledButtonsSendNothing) {
  auto target = std::make_shared<int>(0);
  int calls = 0;
  button->addTarget_action_forControlEvents(
      target, [&](Control&) { ++calls; }, kControlEventTouchUpInside);
  // A direct send runs every action registered for the event, so the fixture's tag action fires
  // too. That is why taps reaches 2 after the two sends.
  button->sendActionsForControlEvents(kControlEventTouchUpInside);
  EXPECT_EQ(calls, 1);
  // Once the target is gone its action is skipped, but the fixture's empty-target action still
  // runs.
  target.reset();
  button->sendActionsForControlEvents(kControlEventTouchUpInside);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(taps.size(), 2u);

  // A disabled button takes no action from a tap, and its state reports disabled in place of
  // normal.
  button->setEnabled(false);
  SimulateTap(window, {46, 330});
  EXPECT_EQ(taps.size(), 2u);
  EXPECT_EQ(button->state(), kControlStateDisabled);
}

TEST_F(Touches, RemovingATargetDropsOnlyItsActions) {
  auto target = std::make_shared<int>(0);
  int calls = 0;
  // One action is registered for both events under one target, and then only its touch-up-inside
  // part is removed.
  button->addTarget_action_forControlEvents(
      target, [&](Control&) { ++calls; }, kControlEventTouchUpInside | kControlEventTouchDown);
  button->removeTarget_action_forControlEvents(target, kControlEventTouchUpInside);
  // Touch-up-inside stays in the set because the fixture's own action for it is untouched.
  EXPECT_EQ(button->allControlEvents(), kControlEventTouchUpInside | kControlEventTouchDown);
  SimulateTap(window, {46, 330});
  EXPECT_EQ(calls, 1);  // touch down only
  EXPECT_EQ(taps.size(), 1u);
}

TEST_F(Touches, TapRecognizerOnABackdropFiresButAButtonKeepsItsOwnTaps) {
  auto backdrop = std::make_shared<View>(Rect(0, 0, 320, 480));
  // The backdrop covers the whole window but lies below the sheet. Taps above y 270 therefore
  // reach it, while taps on the sheet do not.
  window->insertSubview_belowSubview(backdrop, sheet.get());
  int dismissals = 0;
  auto tap = std::make_shared<TapGestureRecognizer>(std::weak_ptr<const void>{},
                                                    [&](GestureRecognizer&) { ++dismissals; });
  backdrop->addGestureRecognizer(tap);
  EXPECT_EQ(tap->view(), backdrop);
  SimulateTap(window, {100, 100});
  EXPECT_EQ(dismissals, 1);
  // The backdrop sits at the window's origin, so the location in its own coordinates equals the
  // tap point.
  EXPECT_NEAR(tap->locationInView(backdrop.get()).y, 100, 1e-9);

  // A recognizer on the sheet does not steal the button's tap.
  int sheetTaps = 0;
  sheet->addGestureRecognizer(std::make_shared<TapGestureRecognizer>(
      std::weak_ptr<const void>{}, [&](GestureRecognizer&) { ++sheetTaps; }));
  // A tap on the button goes to the button, so the sheet's recognizer stays silent. Here taps
  // reaches only 1 because the fixture is fresh for this test.
  SimulateTap(window, {46, 330});
  EXPECT_EQ(taps.size(), 1u);
  EXPECT_EQ(sheetTaps, 0);
  // (200, 400) is bare sheet with no button under it, so the sheet's recognizer fires.
  SimulateTap(window, {200, 400});
  EXPECT_EQ(sheetTaps, 1);

  // A finger that wanders is no tap; a disabled recognizer never fires.
  auto wander = SimulatedTouch::begin(window, {100, 100});
  // A 50-point move between touch down and lift stops the recognizer from treating the touch as a
  // tap.
  wander->moveTo({100, 150});
  wander->end();
  EXPECT_EQ(dismissals, 1);
  tap->setEnabled(false);
  SimulateTap(window, {100, 100});
  EXPECT_EQ(dismissals, 1);
}

// Logs each touch phase; for began it logs the touch's x in the view's own coordinates, cut to an
// integer.
class TouchLog : public View {
 public:
  using View::View;
  void touchesBegan_withEvent(const TouchSet& t, const Event*) override {
    log.push_back("began " + std::to_string(static_cast<int>(t[0]->locationInView(this).x)));
  }
  void touchesEnded_withEvent(const TouchSet&, const Event*) override { log.push_back("ended"); }
  void touchesCancelled_withEvent(const TouchSet&, const Event*) override {
    log.push_back("cancelled");
  }
  std::vector<std::string> log;
};

TEST_F(Touches, ViewsGetTouchesInTheirOwnCoordinatesAndRecognizersCancelThem) {
  // The logger spans window x 100..200. The plain view inside it spans window x 110..130 and y
  // 10..30.
  auto logger = std::make_shared<TouchLog>(Rect(100, 0, 100, 100));
  window->addSubview(logger);
  auto plain = std::make_shared<View>(Rect(10, 10, 20, 20));
  logger->addSubview(plain);  // touches it does not handle go up to the logger
  // This tap lands on the plain view and is passed up to the logger, which logs x 15 in its own
  // coordinates. The next tap hits the logger directly at x 50.
  SimulateTap(window, {115, 15});
  SimulateTap(window, {150, 50});
  EXPECT_EQ(logger->log, (std::vector<std::string>{"began 15", "ended", "began 50", "ended"}));

  logger->log.clear();
  auto tap = std::make_shared<TapGestureRecognizer>(std::weak_ptr<const void>{},
                                                    [](GestureRecognizer&) {});
  logger->addGestureRecognizer(tap);
  // With the recognizer's default setting the view sees the touch begin and then cancelled once
  // the tap is recognized. Turning cancelsTouchesInView off lets the view see the touch end
  // normally.
  SimulateTap(window, {150, 50});
  tap->setCancelsTouchesInView(false);
  SimulateTap(window, {150, 50});
  EXPECT_EQ(logger->log, (std::vector<std::string>{"began 50", "cancelled", "began 50", "ended"}));
}

TEST_F(Touches, NothingTakesTouchesOnAHiddenWindowOrEmptySpot) {
  window->setHidden(true);
  // A hidden window takes no touch, even at the button's centre.
  EXPECT_EQ(SimulateTap(window, {46, 330}), nullptr);
  EXPECT_EQ(SimulatedTouch::begin(nullptr, {0, 0}), nullptr);
  // A view that lies in no window cannot be tapped.
  EXPECT_EQ(SimulateTapOnView(std::make_shared<View>()), nullptr);
  EXPECT_TRUE(taps.empty());
}

// Each per-state getter falls back to the normal-state value when the current state has none of
// its own.
TEST(ButtonStates, ValuesFallBackToTheNormalState) {
  auto b = Button::buttonWithType(ButtonType::kCustom);
  b->setImage_forState(Named("back_normal"), kControlStateNormal);
  b->setImage_forState(Named("back_pressed"), kControlStateHighlighted);
  b->setBackgroundImage_forState(Named("ic_home_normal"), kControlStateNormal);
  b->setTitle_forState("取消", kControlStateNormal);
  EXPECT_EQ(*b->currentImage()->name(), "back_normal");
  b->setHighlighted(true);
  // Only the image has a highlighted value; the background image and the title fall back to
  // normal.
  EXPECT_EQ(*b->currentImage()->name(), "back_pressed");
  EXPECT_EQ(*b->currentBackgroundImage()->name(), "ic_home_normal");
  EXPECT_EQ(b->currentTitle(), "取消");
  EXPECT_EQ(b->titleLabel()->text(), "取消");
  b->setHighlighted(false);
  b->setSelected(true);
  // Selected has no image of its own, so the normal one is used.
  EXPECT_EQ(*b->currentImage()->name(), "back_normal");
  b->setImage_forState(nullptr, kControlStateNormal);
  EXPECT_EQ(b->imageForState(kControlStateNormal), nullptr);
  // With no image left, the serialized "image" reports the background image's name.
  EXPECT_EQ(b->toJSON()["image"], Value("ic_home_normal"));

  auto color = Color::colorWithRed_green_blue_alpha(0x52 / 255.0, 0xbd / 255.0, 0xb7 / 255.0, 1);
  b->setTitleColor_forState(color, kControlStateNormal);
  EXPECT_EQ(b->currentTitleColor(), color);
  // The title colour is passed on to the title label.
  EXPECT_EQ(b->titleLabel()->textColor(), color);
}

TEST(ImageViews, ShowTheHighlightedImageWhileHighlighted) {
  auto v = std::make_shared<ImageView>(Named("menu_more"), Named("menu_close"));
  // A view built from an image takes that image's size as its frame, here 1x1.
  EXPECT_EQ(v->frame().size, (Size{1, 1}));
  EXPECT_EQ(v->toJSON()["image"], Value("menu_more"));
  v->setHighlighted(true);
  EXPECT_EQ(v->toJSON()["image"], Value("menu_close"));
  v->setHighlightedImage(nullptr);
  // Removing the highlighted image makes a highlighted view fall back to the plain image.
  EXPECT_EQ(v->toJSON()["image"], Value("menu_more"));
  v->setImage(nullptr);
  EXPECT_TRUE(v->toJSON()["image"].isNull());
}

// Records each delegate call as a line, with scroll offsets cut to integers, so that a test can
// compare the whole sequence at once.
class ScrollLog : public ScrollViewDelegate {
 public:
  void scrollViewDidScroll(ScrollView& s) override {
    log.push_back("scroll " + std::to_string(static_cast<int>(s.contentOffset().y)));
  }
  void scrollViewWillBeginDragging(ScrollView&) override { log.push_back("begin"); }
  void scrollViewDidEndDragging_willDecelerate(ScrollView&, bool d) override {
    log.push_back(d ? "end decelerating" : "end");
  }
  std::vector<std::string> log;
};

TEST(ScrollViews, OffsetChangesAndDragsTellTheDelegate) {
  // The view is 548 high and its content 2000 high, so a drag can reach at most 2000 - 548 = 1452
  // on y.
  auto scroll = std::make_shared<ScrollView>(Rect(0, 20, 320, 548));
  auto log = std::make_shared<ScrollLog>();
  scroll->setDelegate(log);
  scroll->setContentSize({320, 2000});
  scroll->setContentOffset({0, 100});
  scroll->setContentOffset({0, 100});  // unchanged: no call
  EXPECT_EQ(scroll->toJSON()["contentOffset"], Value(Array{0.0, 100.0}));
  // Each accepted drag logs begin, then one scroll at the end offset, then end without
  // deceleration.
  EXPECT_TRUE(scroll->dragToContentOffset({0, 300}));
  // A finger cannot leave the content.
  scroll->dragToContentOffset({0, 5000});
  scroll->dragToContentOffset({0, -50});
  EXPECT_EQ(log->log, (std::vector<std::string>{"scroll 100", "begin", "scroll 300", "end", "begin",
                                                "scroll 1452", "end", "begin", "scroll 0", "end"}));
  scroll->setScrollEnabled(false);
  log->log.clear();
  // With scrolling disabled a drag is refused and the delegate hears nothing.
  EXPECT_FALSE(scroll->dragToContentOffset({0, 10}));
  EXPECT_TRUE(log->log.empty());
  // Code may place the offset anywhere.
  scroll->setContentOffset({0, -20});
  EXPECT_EQ(scroll->contentOffset(), (Point{0, -20}));
}

}  // namespace
}  // namespace platform
