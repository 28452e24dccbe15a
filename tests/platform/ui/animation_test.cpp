/*
 * Tests for layer animations and view block animations, run against a test device whose clock the
 * tests advance. Adding an animation to a layer stores a copy under a key and registers its end
 * with a shared pending-animation list. Advancing the clock delivers the delegate's stop at that
 * end time. Replacing or removing an animation reports an unfinished stop from the run loop. Block
 * animations apply property changes at once, record each change as a layer animation, and call the
 * completion after the duration plus any delay.
 */
#include "platform/ui/animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/runtime/run_loop.h"
#include "platform/ui/layer.h"
#include "platform/ui/pending_animations.h"
#include "platform/ui/view.h"
#include "ui_fixture.h"

namespace platform {
namespace {

// Device time is seconds since 1970, where a double resolves about 2.4e-7 s:
// elapsed times are compared to that, and exactness of an end is checked by
// the end not having come a microsecond before.
constexpr double kTick = 1e-6;

// One delegate stop: the clock time it was heard, the animation's "id" value, and whether it ran
// to its end.
struct Stop {
  double t;
  std::string id;
  bool finished;
};

class Recorder : public AnimationDelegate {
 public:
  void animationDidStart(const std::shared_ptr<Animation>&) override { ++starts; }
  void animationDidStop_finished(const std::shared_ptr<Animation>& a, bool finished) override {
    // The id is read from the stopping animation's own key-value store, which the layer's copy
    // keeps from when it was added.
    auto id = a->valueForKey("id").toString();
    stops.push_back({RunLoop::main().now(), id.value_or(""), finished});
  }
  int starts = 0;
  std::vector<Stop> stops;
};

class LayerAnimations : public UITest {
 protected:
  // Times are measured from the fixture's start, so results read as seconds since the animation
  // was added.
  double Elapsed(double t) const { return t - start; }
  std::shared_ptr<BasicAnimation> Spin(const char* id, double duration) {
    // Each spin turns from 0 to 2π over the given duration and is tagged with an id, so its stops
    // can be told apart.
    auto a = BasicAnimation::animationWithKeyPath("transform.rotation");
    a->setDuration(duration);
    a->setFromValue(0.0);
    a->setToValue(2 * std::numbers::pi);
    a->setValue_forKey(id, "id");
    a->setDelegate(recorder);
    return a;
  }
  // start is read when the fixture is built, before any test moves the clock.
  double start = td.clock().now();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<Layer> layer = std::make_shared<Layer>();
};

TEST_F(LayerAnimations, DelegateHearsTheEndAtExactlyTheDuration) {
  layer->addAnimation_forKey(Spin("a", 0.5), "spin");
  EXPECT_EQ(layer->animationKeys(), std::vector<std::string>{"spin"});
  EXPECT_EQ(PendingAnimations::shared().count(), 1u);
  // The start callback comes only when the loop runs, not from inside addAnimation.
  td.runUntilIdle();
  EXPECT_EQ(recorder->starts, 1);
  // Stopping one microsecond short shows the end is not reported early. The next microsecond
  // reaches exactly 0.5 s.
  td.advance(0.5 - 1e-6);
  EXPECT_TRUE(recorder->stops.empty());
  td.advance(1e-6);
  ASSERT_EQ(recorder->stops.size(), 1u);
  EXPECT_NEAR(Elapsed(recorder->stops[0].t), 0.5, kTick);
  EXPECT_EQ(recorder->stops[0].id, "a");
  EXPECT_TRUE(recorder->stops[0].finished);
  // Removed on completion by default.
  EXPECT_TRUE(layer->animationKeys().empty());
  EXPECT_TRUE(PendingAnimations::shared().empty());
}

TEST_F(LayerAnimations, ZeroDurationRunsForTheDefaultQuarterSecond) {
  // A zero duration is taken as 0.25 s, so advancing that much ends the animation.
  layer->addAnimation_forKey(Spin("a", 0), "spin");
  td.advance(0.25);
  ASSERT_EQ(recorder->stops.size(), 1u);
  EXPECT_NEAR(Elapsed(recorder->stops[0].t), 0.25, kTick);
}

TEST_F(LayerAnimations, ReplacingUnderAKeyStopsTheOldOneUnfinished) {
  layer->addAnimation_forKey(Spin("old", 1.0), "spin");
  td.advance(0.4);
  layer->addAnimation_forKey(Spin("new", 1.0), "spin");
  // The stop is told from the run loop, not from inside addAnimation.
  EXPECT_TRUE(recorder->stops.empty());
  td.runUntilIdle();
  ASSERT_EQ(recorder->stops.size(), 1u);
  EXPECT_EQ(recorder->stops[0].id, "old");
  EXPECT_FALSE(recorder->stops[0].finished);
  EXPECT_EQ(layer->animationForKey("spin")->valueForKey("id"), Value("new"));
  // The old one's end time passes without a second call.
  td.advance(0.6);
  EXPECT_EQ(recorder->stops.size(), 1u);
  td.advance(0.4);
  ASSERT_EQ(recorder->stops.size(), 2u);
  EXPECT_EQ(recorder->stops[1].id, "new");
  EXPECT_TRUE(recorder->stops[1].finished);
  EXPECT_NEAR(Elapsed(recorder->stops[1].t), 1.4, kTick);
}

TEST_F(LayerAnimations, RemovingEarlyStopsUnfinishedAndRemovingNothingIsHarmless) {
  // Removing a key that holds nothing gives no stop and no error.
  layer->removeAnimationForKey("startAnimation");
  layer->addAnimation_forKey(Spin("a", 1.0), "startAnimation");
  layer->addAnimation_forKey(Spin("b", 1.0), "other");
  td.advance(0.2);
  layer->removeAnimationForKey("startAnimation");
  EXPECT_EQ(layer->animationKeys(), std::vector<std::string>{"other"});
  td.runUntilIdle();
  ASSERT_EQ(recorder->stops.size(), 1u);
  EXPECT_FALSE(recorder->stops[0].finished);
  // Removing everything stops "b" unfinished, and that stop is delivered from the loop. No
  // finished stop follows when its old end time passes during the 2 s advance.
  layer->removeAllAnimations();
  td.advance(2);
  ASSERT_EQ(recorder->stops.size(), 2u);
  EXPECT_EQ(recorder->stops[1].id, "b");
  EXPECT_FALSE(recorder->stops[1].finished);
  EXPECT_TRUE(PendingAnimations::shared().empty());
}

TEST_F(LayerAnimations, KeptAfterCompletionWhenNotRemovedOnCompletion) {
  auto a = Spin("kept", 0.3);
  // Keeping the animation after its end leaves it in the layer, marked ended and no longer
  // running.
  a->setRemovedOnCompletion(false);
  a->setFillMode(kFillModeForwards);
  layer->addAnimation_forKey(a, "Expand");
  td.advance(0.3);
  ASSERT_EQ(recorder->stops.size(), 1u);
  EXPECT_TRUE(recorder->stops[0].finished);
  ASSERT_EQ(layer->animations().size(), 1u);
  EXPECT_TRUE(layer->animations()[0].ended);
  EXPECT_FALSE(layer->hasRunningAnimations());
  // Dropping a finished animation does not stop it a second time.
  layer->removeAnimationForKey("Expand");
  td.runUntilIdle();
  EXPECT_EQ(recorder->stops.size(), 1u);
}

TEST_F(LayerAnimations, EndlessRepeatRunsUntilRemovedAndIsNotPending) {
  auto spin = Spin("spin", 2.0);
  // This repeat count gives an infinite active duration, so no end time is registered with the
  // pending list.
  spin->setRepeatCount(static_cast<float>(9.223372036854776e18));
  layer->addAnimation_forKey(spin, "startAnimation");
  EXPECT_TRUE(std::isinf(spin->activeDuration()));
  EXPECT_TRUE(PendingAnimations::shared().empty());
  // 1000 s pass without a stop, because this animation stops only when it is removed.
  td.advance(1000);
  EXPECT_TRUE(recorder->stops.empty());
  EXPECT_EQ(layer->animationKeys(), std::vector<std::string>{"startAnimation"});
  layer->removeAnimationForKey("startAnimation");
  td.runUntilIdle();
  ASSERT_EQ(recorder->stops.size(), 1u);
  EXPECT_FALSE(recorder->stops[0].finished);
}

TEST_F(LayerAnimations, TheLayerKeepsACopyWithItsValues) {
  auto a = Spin("firstAnimation", 0.5);
  layer->addAnimation_forKey(a, "Expand");
  // Changing the caller's object after adding leaves the layer's copy as it was, keeping the id
  // and 0.5 s duration it had when added.
  a->setValue_forKey("changed later", "id");
  a->setDuration(9);
  auto kept = layer->animationForKey("Expand");
  EXPECT_NE(kept, a);
  EXPECT_EQ(kept->valueForKey("id"), Value("firstAnimation"));
  EXPECT_EQ(kept->duration(), 0.5);
  td.advance(0.5);
  ASSERT_EQ(recorder->stops.size(), 1u);
  EXPECT_EQ(recorder->stops[0].id, "firstAnimation");
}

TEST_F(LayerAnimations, GroupsEndAsOneAndOnlyTheGroupDelegateIsTold) {
  auto rotation = KeyframeAnimation::animationWithKeyPath("transform.rotation.z");
  // The π value passes through float before the keyframe list receives it.
  rotation->setValues({static_cast<double>(static_cast<float>(std::numbers::pi)), 0.0});
  rotation->setKeyTimes({0.3, 0.4});
  rotation->setDelegate(recorder);
  auto position = KeyframeAnimation::animationWithKeyPath("position");
  Path path;
  // A line with no current point is refused. The move then starts the path, so the two lines after
  // it succeed, giving the three path entries checked below.
  EXPECT_FALSE(path.addLineToPoint({1, 1}));
  path.moveToPoint({160, 240});
  path.addLineToPoint({160, 100});
  path.addLineToPoint({160, 130});
  position->setPath(path);
  auto group = AnimationGroup::animation();
  group->setAnimations({position, rotation});
  // The group's 0.5 s sets the end. Only the group's delegate is told, so a single stop with the
  // group's id arrives, even though the rotation shares the same recorder.
  group->setDuration(0.5);
  group->setFillMode(kFillModeForwards);
  group->setTimingFunction(MediaTimingFunction::functionWithName(kMediaTimingFunctionEaseIn));
  group->setDelegate(recorder);
  group->setValue_forKey("lastAnimation", "id");
  layer->addAnimation_forKey(group, "Close");

  Value form = layer->animationsJSON();
  ASSERT_EQ(form.asArray().size(), 1u);
  const Value& g = form.asArray()[0];
  EXPECT_EQ(g["key"], Value("Close"));
  EXPECT_EQ(g["class"], Value("CAAnimationGroup"));
  // The named ease-in function serialises as "easeIn".
  EXPECT_EQ(g["timingFunction"], Value("easeIn"));
  EXPECT_EQ(g["animations"].asArray()[0]["path"].asArray().size(), 3u);
  EXPECT_EQ(g["animations"].asArray()[1]["keyTimes"], Value(Array{0.3, 0.4}));

  td.advance(0.5);
  ASSERT_EQ(recorder->stops.size(), 1u);
  EXPECT_EQ(recorder->stops[0].id, "lastAnimation");
}

TEST_F(LayerAnimations, ALayerThatGoesAwayStillLetsItsAnimationFinish) {
  layer->addAnimation_forKey(Spin("a", 0.5), "spin");
  // Dropping the layer does not cancel its animation. The pending list still ends it on time and
  // reports it finished.
  layer.reset();
  td.advance(0.5);
  ASSERT_EQ(recorder->stops.size(), 1u);
  EXPECT_TRUE(recorder->stops[0].finished);
  EXPECT_TRUE(PendingAnimations::shared().empty());
}

TEST_F(LayerAnimations, ADelegateThatIsGoneIsNotCalled) {
  auto gone = std::make_shared<Recorder>();
  // The delegate is held weakly, so once it is reset the end passes without a call, while the
  // layer still drops the animation.
  auto a = BasicAnimation::animationWithKeyPath("opacity");
  a->setDelegate(gone);
  layer->addAnimation_forKey(a, "fade");
  gone.reset();
  td.advance(1);  // would crash on a dangling delegate
  EXPECT_TRUE(layer->animationKeys().empty());
}

TEST(MediaTimingFunction, NamedCurvesAndPacing) {
  auto linear = MediaTimingFunction::functionWithName(kMediaTimingFunctionLinear);
  auto easeIn = MediaTimingFunction::functionWithName(kMediaTimingFunctionEaseIn);
  ASSERT_TRUE(linear && easeIn);
  // An unknown name gives no function.
  EXPECT_FALSE(MediaTimingFunction::functionWithName("bouncy"));
  EXPECT_NEAR(linear->valueAt(0.3), 0.3, 1e-9);
  // Ease-in moves slower than linear at the start, so at 0.3 its value is below 0.3. Both ends
  // stay fixed at 0 and 1.
  EXPECT_LT(easeIn->valueAt(0.3), 0.3);
  EXPECT_EQ(easeIn->valueAt(0), 0);
  EXPECT_EQ(easeIn->valueAt(1), 1);
}

// ---- Block animations.

class BlockAnimations : public UITest {
 protected:
  std::shared_ptr<View> view = std::make_shared<View>(Rect(0, 568, 320, 210));
  double start = td.clock().now();
  std::vector<std::pair<double, bool>> completions;
  // Each completion records the seconds since start and whether the animation finished.
  std::function<void(bool)> Record() {
    return [this](bool finished) { completions.push_back({td.clock().now() - start, finished}); };
  }
};

TEST_F(BlockAnimations, ChangesApplyAtOnceAndCompletionFollowsTheDuration) {
  // Two changes inside one block become two layer animations, and both are counted as pending.
  View::animateWithDuration_animations_completion(
      0.2,
      [&] {
        view->setAlpha(0.5);
        view->setFrame(Rect(0, 358, 320, 210));
      },
      Record());
  EXPECT_EQ(view->alpha(), 0.5);
  EXPECT_EQ(view->frame(), Rect(0, 358, 320, 210));
  // Each change is recorded on the layer with where it came from.
  auto fade = std::dynamic_pointer_cast<BasicAnimation>(view->layer().animationForKey("opacity"));
  auto move = std::dynamic_pointer_cast<BasicAnimation>(view->layer().animationForKey("position"));
  ASSERT_TRUE(fade && move);
  EXPECT_EQ(std::get<double>(fade->fromValue()), 1.0);
  EXPECT_EQ(std::get<double>(fade->toValue()), 0.5);
  // The position animation ends at the new frame's center: x = 0 + 320/2 = 160, y = 358 + 210/2 =
  // 463.
  EXPECT_EQ(std::get<Point>(move->toValue()), (Point{160, 463}));
  EXPECT_EQ(view->layer().animationForKey("bounds"), nullptr);  // the size did not change
  EXPECT_EQ(PendingAnimations::shared().count(), 2u);

  // 0.19 s leaves the 0.2 s completion unfired, and the last 0.01 s fires it.
  td.advance(0.19);
  EXPECT_TRUE(completions.empty());
  td.advance(0.01);
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_NEAR(completions[0].first, 0.2, kTick);
  EXPECT_TRUE(completions[0].second);
  EXPECT_TRUE(view->layer().animationKeys().empty());
  EXPECT_TRUE(PendingAnimations::shared().empty());
}

TEST_F(BlockAnimations, DelayAddsToTheWait) {
  View::animateWithDuration_delay_options_animations_completion(
      0.25, 0.5, kViewAnimationOptionCurveLinear, [&] { view->setAlpha(0); }, Record());
  EXPECT_EQ(view->alpha(), 0);
  td.advance(0.7);
  EXPECT_TRUE(completions.empty());
  td.advance(0.05);
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_NEAR(completions[0].first, 0.75, kTick);
  EXPECT_TRUE(completions[0].second);
}

TEST_F(BlockAnimations, ALaterAnimationOfTheSamePropertyInterruptsTheEarlier) {
  std::vector<std::pair<double, bool>> second;
  View::animateWithDuration_animations_completion(
      0.5, [&] { view->setAlpha(0); }, Record());
  td.advance(0.1);
  // This block animates the same opacity at 0.1 s. The first completion therefore runs unfinished
  // at 0.1 s, and the second finishes 0.5 s later, at 0.6 s.
  View::animateWithDuration_animations_completion(
      0.5, [&] { view->setAlpha(1); },
      [&](bool f) {
        second.push_back({td.clock().now() - start, f});
      });
  td.runUntilIdle();
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_NEAR(completions[0].first, 0.1, kTick);
  EXPECT_FALSE(completions[0].second);
  td.advance(0.5);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NEAR(second[0].first, 0.6, kTick);
  EXPECT_TRUE(second[0].second);
}

TEST_F(BlockAnimations, BlocksThatChangeNothingStillTakeTheirTime) {
  View::animateWithDuration_animations_completion(
      0.3, [] {}, Record());
  View::animateWithDuration_animations_completion(
      0.4, [&] { view->setAlpha(view->alpha()); }, Record());
  EXPECT_EQ(PendingAnimations::shared().count(), 2u);
  EXPECT_NEAR(*PendingAnimations::shared().lastEndTime() - start, 0.4, kTick);
  td.advance(0.3);
  ASSERT_EQ(completions.size(), 1u);
  td.advance(0.1);
  ASSERT_EQ(completions.size(), 2u);
  EXPECT_NEAR(completions[1].first, 0.4, kTick);
  EXPECT_TRUE(view->layer().animationKeys().empty());
}

TEST_F(BlockAnimations, ZeroDurationAppliesWithoutAnimatingAndCompletesFromTheLoop) {
  // A zero duration sets the center without adding any layer animation. The completion is still
  // deferred to the loop rather than called at once.
  View::animateWithDuration_animations_completion(
      0,
      [&] {
        view->setCenter({1, 2});
      },
      Record());
  EXPECT_EQ(view->center(), (Point{1, 2}));
  EXPECT_TRUE(view->layer().animationKeys().empty());
  EXPECT_TRUE(completions.empty());
  td.runUntilIdle();
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_TRUE(completions[0].second);
}

TEST_F(BlockAnimations, NestedBlocksKeepTheirOwnDurations) {
  auto other = std::make_shared<View>();
  View::animateWithDuration_animations_completion(
      1.0,
      [&] {
        view->setAlpha(0);
        // The inner block's 0.2 s applies to the other view while the outer block keeps 1.0 s. The
        // outer completion comes only after the full second.
        View::animateWithDuration_animations(0.2, [&] { other->setAlpha(0); });
      },
      Record());
  EXPECT_EQ(view->layer().animationForKey("opacity")->duration(), 1.0);
  EXPECT_EQ(other->layer().animationForKey("opacity")->duration(), 0.2);
  td.advance(0.2);
  EXPECT_TRUE(other->layer().animationKeys().empty());
  EXPECT_TRUE(completions.empty());
  td.advance(0.8);
  EXPECT_EQ(completions.size(), 1u);
}

}  // namespace
}  // namespace platform
