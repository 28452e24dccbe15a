/*
 * Tests OVToolBar, a bar of three buttons tagged 1 to 3 whose click handler receives the tapped
 * button's tag, and the refresh button's endless spin. startReload starts the spin and stopReload
 * removes it; both can be called when there is nothing to do.
 */
#include "app/ov_tool_bar.h"

#include "platform/ui/button.h"
#include "platform/ui/touch_simulation.h"
#include "tests/app/app_fixture.h"

namespace orvik::app {
namespace {

using ToolBarTest = AppTest;

TEST_F(ToolBarTest, ButtonsReportTheirTagsOnlyWithAHandler) {
  install();
  auto window = std::make_shared<platform::Window>(platform::Rect(0, 0, 320, 568));
  window->makeKeyAndVisible();
  auto bar = OVToolBar::initWithFrame({0, 0, 320, 44});
  window->addSubview(bar);
  ASSERT_EQ(bar->subviews().size(), 3u);
  EXPECT_EQ(bar->viewWithTag(2)->frame(), platform::Rect(222, 0, 44, 44));
  EXPECT_EQ(std::dynamic_pointer_cast<platform::Button>(bar->viewWithTag(3))
                ->backgroundImageForState(platform::kControlStateNormal)
                ->name(),
            "ic_home_normal");
  platform::SimulateTap(window, {20, 20});  // no handler: nothing happens
  std::vector<int64_t> tags;
  bar->setClickBlock([&tags](int64_t tag) { tags.push_back(tag); });
  // Taps at x 20, 240 and 280 land on the buttons tagged 1, 2 and 3, so the handler records them
  // in that order.
  for (double x : {20.0, 240.0, 280.0}) platform::SimulateTap(window, {x, 20});
  EXPECT_EQ(tags, (std::vector<int64_t>{1, 2, 3}));
}

TEST_F(ToolBarTest, OneSpinRunsUntilStopped) {
  install();
  auto bar = OVToolBar::initWithFrame({0, 0, 320, 44});
  auto& layer = bar->viewWithTag(OVToolBar::kRefreshTag)->layer();
  bar->stopReload();  // without a spin: nothing to stop
  EXPECT_TRUE(layer.animationKeys().empty());
  bar->startReload();
  // A second startReload adds no second animation; the layer still holds only the one key.
  bar->startReload();
  EXPECT_EQ(layer.animationKeys(), (std::vector<std::string>{"startAnimation"}));
  auto spin =
      std::dynamic_pointer_cast<platform::BasicAnimation>(layer.animationForKey("startAnimation"));
  ASSERT_TRUE(spin);
  EXPECT_EQ(spin->keyPath(), "transform.rotation");
  EXPECT_EQ(spin->duration(), 2.0);
  // The active duration is infinite, so the spin has no end time; a single cycle lasts 2 seconds.
  EXPECT_TRUE(std::isinf(spin->activeDuration()));
  td.advance(3600);
  EXPECT_TRUE(layer.animationForKey("startAnimation")) << "still spinning an hour later";
  bar->stopReload();
  EXPECT_TRUE(layer.animationKeys().empty());
}

}  // namespace
}  // namespace orvik::app
