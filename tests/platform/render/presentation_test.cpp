// The values a layer shows part-way through its animations: what a strip of
// frames of the radial menu or the share sheet is made of.
#include "platform/render/presentation.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/device/test_device.h"

namespace platform {
namespace {

std::shared_ptr<BasicAnimation> Basic(const std::string& key, AnimationValue from,
                                      AnimationValue to, double duration) {
  auto a = BasicAnimation::animationWithKeyPath(key);
  a->setFromValue(std::move(from));
  a->setToValue(std::move(to));
  a->setDuration(duration);
  return a;
}

// An item's flight as the radial menu sends it: start, far (overshoot),
// near, end, evenly spaced in time, with a spin over the first part.
std::shared_ptr<AnimationGroup> Flight() {
  Path path;
  path.moveToPoint({0, 0});
  path.addLineToPoint({0, -140});
  path.addLineToPoint({0, -110});
  path.addLineToPoint({0, -120});
  auto position = KeyframeAnimation::animationWithKeyPath("position");
  position->setPath(path);
  position->setDuration(0.6);
  auto spin = KeyframeAnimation::animationWithKeyPath("transform.rotation.z");
  spin->setValues({M_PI, 0.0});
  spin->setKeyTimes({0.3, 0.4});
  spin->setDuration(0.6);
  auto group = AnimationGroup::animation();
  group->setAnimations({position, spin});
  group->setDuration(0.6);
  group->setFillMode(kFillModeForwards);
  return group;
}

TEST(PresentationTest, AnimationsAtAMomentOfTheirRun) {
  struct Case {
    const char* what;
    std::shared_ptr<Animation> animation;
    double at;
    double y, opacity, angle;
  };
  auto easeIn = Basic("opacity", 0.0, 1.0, 1);
  easeIn->setTimingFunction(MediaTimingFunction::functionWithName(kMediaTimingFunctionEaseIn));
  auto held = Basic("opacity", 1.0, 0.2, 1);
  held->setFillMode(kFillModeForwards);
  const Case cases[] = {
      {"linear fade half way", Basic("opacity", 0.0, 1.0, 2), 1, 0, 0.5, 0},
      {"ease-in lags behind linear", easeIn, 0.5, 0, 0.3153, 0},
      {"before its start, no backwards fill: model", Basic("opacity", 0.0, 1.0, 1), -0.5, 0, 1, 0},
      {"after its end, no fill: model", Basic("opacity", 0.0, 1.0, 1), 1.5, 0, 1, 0},
      {"after its end, filled forwards: its end", held, 3, 0, 0.2, 0},
      {"flight on its way out, spinning", Flight(), 0.15, -105, 1, M_PI},
      {"flight between far and near", Flight(), 0.3, -125, 1, 0},
      {"flight settled at the end", Flight(), 0.6, -120, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LayerPresentation s;
    ApplyAnimation(*c.animation, c.at, s);
    EXPECT_NEAR(s.position.y, c.y, 1e-6);
    EXPECT_NEAR(s.opacity, c.opacity, 1e-3);
    EXPECT_NEAR(s.transform.affine().rotationAngle(), c.angle, 1e-6);
  }
}

TEST(PresentationTest, ScaleAndRotationInterpolateAsParts) {
  // A quarter turn half way is an eighth turn at full size, not a matrix
  // shrunk by averaging.
  LayerPresentation s;
  ApplyAnimation(*Basic("transform", Transform3D(),
                        Transform3D::MakeAffineTransform(AffineTransform::MakeRotation(M_PI / 2)
                                                             .concat(AffineTransform::MakeScale(3, 3))),
                        1),
                 0.5, s);
  EXPECT_NEAR(s.transform.affine().rotationAngle(), M_PI / 4, 1e-9);
  EXPECT_NEAR(s.transform.affine().scaleX(), 2, 1e-9);
}

TEST(PresentationTest, LayerShowsItsRunningAnimationsOnTheDeviceClock) {
  TestDevice td;
  auto layer = Layer::layer();
  layer->setPosition({10, 10});
  layer->setOpacity(0);
  layer->addAnimation_forKey(Basic("opacity", 1.0, 0.0, 1), "fade");
  double start = td.clock().now();
  EXPECT_NEAR(PresentationOf(*layer, start + 0.25).opacity, 0.75, 1e-6);
  td.advance(2);
  // Ended and removed: the model again.
  EXPECT_EQ(PresentationOf(*layer, td.clock().now()).opacity, 0);
  EXPECT_EQ(PresentationOf(*layer, td.clock().now()).position, (Point{10, 10}));
}

}  // namespace
}  // namespace platform
