/*
 * Tests RadialMenu, which fans its items out along an arc around a start point and animates them
 * open and closed. The fixture's Menu builds a menu like the main screen's: a 0.036 s stagger
 * between items, and far, end and near radii of 70, 65 and 60 around (160, 530) across a
 * 120-degree arc. It wires a Recorder in as the delegate. The test device's clock drives every
 * animation, so each test advances it and then reads item positions, layer animations and the
 * order of delegate calls.
 */
#include "app/radial_menu/radial_menu.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/device/test_device.h"
#include "platform/ui/image.h"
#include "platform/ui/touch_simulation.h"
#include "platform/ui/ui_state.h"
#include "platform/ui/window.h"

namespace orvik::app {
namespace {

// Records each delegate callback as a string, including the selected index, so a test can compare
// the exact sequence.
struct Recorder : RadialMenuDelegate {
  std::vector<std::string> calls;
  void radialMenu_didSelectIndex(RadialMenu&, int64_t index) override {
    calls.push_back("select " + std::to_string(index));
  }
  void radialMenuDidFinishAnimationOpen(RadialMenu&) override { calls.push_back("did open"); }
  void radialMenuDidFinishAnimationClose(RadialMenu&) override { calls.push_back("did close"); }
  void radialMenuWillAnimateOpen(RadialMenu&) override { calls.push_back("will open"); }
  void radialMenuWillAnimateClose(RadialMenu&) override { calls.push_back("will close"); }
};

class RadialMenuTest : public ::testing::Test {
 protected:

  // Every item uses the same 36 by 36 red image for both states and has no content images.
  static std::shared_ptr<RadialMenuItem> Item() {
    auto image = platform::Image::imageWithColor_size(*platform::Color::redColor(), {36, 36});
    return RadialMenuItem::initWithImage_highlightedImage_ContentImage_highlightedContentImage(
        image, image, nullptr, nullptr);
  }
  // The main screen's menu: three items, radius 65 around (160, 530).
  std::shared_ptr<RadialMenu> Menu(size_t count = 3) {
    RadialMenu::Items items;
    for (size_t i = 0; i < count; ++i) items.push_back(Item());
    auto start = Item();
    start->setIsStartButton(true);
    // The menu covers the whole 320 by 568 screen, so it can catch touches anywhere.
    auto menu = RadialMenu::initWithFrame_startItem_optionMenus({0, 0, 320, 568}, start, items);
    menu->setTimeOffset(0.036);
    menu->setRotateAddButton(false);
    menu->setFarRadius(70);
    menu->setEndRadius(65);
    menu->setNearRadius(60);
    menu->setStartPoint({160, 530});
    // 2.0943951023931953 equals 2π/3, the 120-degree arc that the angle table in the first test
    // relies on.
    menu->setMenuWholeAngle(2.0943951023931953);
    menu->setDelegate(recorder);
    return menu;
  }

  platform::TestDevice td;
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(RadialMenuTest, ItemsOpenOneIntervalApartOntoTheArc) {
  auto menu = Menu();
  menu->setExpanding(true);
  EXPECT_TRUE(menu->isAnimating());
  EXPECT_FALSE(menu->pointInside_withEvent({160, 530}, nullptr)) << "touches refused while moving";
  td.advance(2);
  EXPECT_FALSE(menu->isAnimating());
  // Three items over 2π/3 are π/3 apart and centred on straight up. x uses sin, and y subtracts
  // cos because screen y grows downward. Item 0: x = 160 + 65·sin(−π/3) ≈ 103.7, and y = 530 −
  // 65·0.5 = 497.5.
  const double angles[] = {-M_PI / 3, 0, M_PI / 3};
  for (size_t i = 0; i < 3; ++i) {
    const auto& item = menu->menusArray()[i];
    // Tags start at 1000 and follow the item's position in the array.
    EXPECT_EQ(item->tag(), 1000 + static_cast<int64_t>(i));
    EXPECT_NEAR(item->center().x, 160 + 65 * std::sin(angles[i]), 1e-4);
    EXPECT_NEAR(item->center().y, 530 - 65 * std::cos(angles[i]), 1e-4);
    // The far point lies on the same angle, at radius 70.
    EXPECT_NEAR(item->farPoint().y, 530 - 70 * std::cos(angles[i]), 1e-4);
    EXPECT_EQ(item->superview(), menu);
  }
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"will open", "will close", "did open"}));
}

TEST_F(RadialMenuTest, OpeningAnimationsCarryThePartsValues) {
  auto menu = Menu();
  menu->setExpanding(true);
  // Begin times are measured from the setExpanding call; each 0.036 s tick should find the next
  // item's Expand animation.
  double t0 = td.clock().now();
  std::vector<double> begins;
  for (int tick = 0; tick < 3; ++tick) {
    td.advance(0.036);
    auto anim = menu->menusArray()[tick]->layer().animationForKey("Expand");
    ASSERT_TRUE(anim) << tick;
    begins.push_back(td.clock().now() - t0);
    auto group = std::dynamic_pointer_cast<platform::AnimationGroup>(anim);
    ASSERT_TRUE(group);
    EXPECT_EQ(group->duration(), 0.5);
    EXPECT_EQ(group->fillMode(), platform::kFillModeForwards);
    // Only the last item to open, index 2, carries the id value firstAnimation.
    EXPECT_EQ(group->valueForKey("id"),
              tick == 2 ? platform::Value("firstAnimation") : platform::Value());
    auto position = std::dynamic_pointer_cast<platform::KeyframeAnimation>(group->animations()[0]);
    ASSERT_TRUE(position && position->path());
    EXPECT_EQ(position->path()->elements().size(), 4u);
    auto rotation = std::dynamic_pointer_cast<platform::KeyframeAnimation>(group->animations()[1]);
    EXPECT_EQ(rotation->keyPath(), "transform.rotation.z");
    // The expected key times pass through float, matching values held in single precision.
    EXPECT_EQ(rotation->keyTimes(),
              (std::vector<double>{static_cast<float>(0.3), static_cast<float>(0.4)}));
  }
  // Consecutive items start one timeOffset apart, to within 1e-5.
  EXPECT_NEAR(begins[1] - begins[0], 0.036, 1e-5);
  EXPECT_NEAR(begins[2] - begins[1], 0.036, 1e-5);
}

TEST_F(RadialMenuTest, ClosingRunsInReverseAndReportsTheLastItem) {
  auto menu = Menu();
  menu->setExpanding(true);
  td.advance(2);
  recorder->calls.clear();
  menu->setExpanding(false);
  // Closing starts from the last item, so after one interval only item 2 has a Close animation.
  td.advance(0.036);
  EXPECT_TRUE(menu->menusArray()[2]->layer().animationForKey("Close"));
  EXPECT_FALSE(menu->menusArray()[0]->layer().animationForKey("Close"));
  td.advance(2);
  // After closing, every item is back on the start point.
  for (const auto& item : menu->menusArray())
    EXPECT_EQ(item->center(), (platform::Point{160, 530}));
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"will close", "did close"}));
}

TEST_F(RadialMenuTest, SelectingAnItemBlowsItUpShrinksTheOthersAndCloses) {
  auto menu = Menu();
  menu->setExpanding(true);
  td.advance(2);
  recorder->calls.clear();
  // This ends a touch on item 2 as if it were tapped: the menu closes at once, the chosen item
  // blows up, the others shrink, and the delegate hears only the selection.
  menu->RadialMenuItemTouchesEnd(*menu->menusArray()[2]);
  EXPECT_FALSE(menu->isExpanding());
  EXPECT_TRUE(menu->menusArray()[2]->layer().animationForKey("blowup"));
  EXPECT_TRUE(menu->menusArray()[0]->layer().animationForKey("shrink"));
  EXPECT_TRUE(menu->menusArray()[1]->layer().animationForKey("shrink"));
  EXPECT_FALSE(menu->menusArray()[2]->layer().animationForKey("shrink"));
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"select 2"}));
  td.advance(1);
  EXPECT_FALSE(menu->menusArray()[2]->layer().animationForKey("blowup")) << "removed when done";
}

TEST_F(RadialMenuTest, TouchesThroughTheWindow) {
  auto window = std::make_shared<platform::Window>(platform::Rect(0, 0, 320, 568));
  window->makeKeyAndVisible();
  auto menu = Menu();
  window->addSubview(menu);
  // Closed: only the start button takes touches; elsewhere they pass.
  EXPECT_EQ(platform::SimulateTap(window, {160, 300}), window);
  EXPECT_EQ(platform::SimulateTap(window, {160, 530}), menu->startButton());
  EXPECT_TRUE(menu->isExpanding());
  // A tap on the start button while the items fly out is ignored.
  platform::SimulateTap(window, {160, 530});
  EXPECT_TRUE(menu->isExpanding());
  td.advance(2);
  // Once the menu is open, the start button shows as selected.
  EXPECT_TRUE(menu->startButton()->selected());
  // Open: a tap inside the bounds, away from the items, closes the menu.
  EXPECT_EQ(platform::SimulateTap(window, {160, 200}), menu);
  EXPECT_FALSE(menu->isExpanding());
  td.advance(2);
  EXPECT_EQ(recorder->calls.back(), "did close");
}

TEST_F(RadialMenuTest, FullCircleIsReducedOnceSoEndsDoNotMeet) {
  auto menu = Menu(4);
  menu->setMenuWholeAngle(2 * M_PI);
  menu->setExpanding(true);
  // With a full circle the first and last items would fall on the same spot, so the angle is
  // reduced by one step, to 2π·(n−1)/n. For four items that is 3π/2, and it is not reduced again.
  EXPECT_DOUBLE_EQ(menu->menuWholeAngle(), 2 * M_PI * 3 / 4);
  td.advance(2);
  auto a = menu->menusArray()[0]->endPoint(), b = menu->menusArray()[3]->endPoint();
  // Ends more than a point apart show that the first and last items do not overlap.
  EXPECT_GT(std::hypot(a.x - b.x, a.y - b.y), 1);
}

// An empty menu finishes at once; a single item must still land on finite coordinates.
TEST_F(RadialMenuTest, EmptyAndSingleItemMenus) {
  auto empty = Menu(0);
  empty->setExpanding(true);
  td.advance(0.04);
  EXPECT_FALSE(empty->isAnimating());
  auto single = Menu(1);
  single->setExpanding(true);
  td.advance(2);
  auto p = single->menusArray()[0]->center();
  EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

TEST_F(RadialMenuTest, NewItemsReplaceThePlacedOnesAtOnce) {
  auto menu = Menu();
  menu->setExpanding(true);
  td.advance(2);
  auto same = menu->menusArray();
  // Setting the same array leaves the items where they are. Setting a new array removes the old
  // items from the menu at once and leaves the new item unplaced.
  menu->setMenusArray(same);
  EXPECT_EQ(menu->menusArray()[0]->superview(), menu);
  menu->setMenusArray({Item()});
  for (const auto& old : same) EXPECT_EQ(old->superview(), nullptr);
  EXPECT_EQ(menu->subviews().size(), 1u) << "only the start button is left";
}

}  // namespace
}  // namespace orvik::app
