// What a layer looks like at a moment of the device clock: its model values
// with the animations running on it applied, as a phone's presentation layer
// shows them. The headless tree keeps only model values and animation
// records; pictures of the screen (and strips of frames) need the values in
// between.
#ifndef ORVIK_PLATFORM_RENDER_PRESENTATION_H_
#define ORVIK_PLATFORM_RENDER_PRESENTATION_H_

#include "platform/ui/animation.h"
#include "platform/ui/color.h"
#include "platform/ui/geometry.h"
#include "platform/ui/layer.h"

namespace platform {

struct LayerPresentation {
  Rect bounds;
  Point position;
  Point anchorPoint{0.5, 0.5};
  Transform3D transform;
  double opacity = 1;
  ColorPtr backgroundColor;
};

// The layer's model values.
LayerPresentation ModelOf(const Layer& layer);

// The layer as shown at device time `now`: every animation on it that has
// begun (or fills backwards) is applied in the order it was added, each at
// its own paced fraction. Key paths the picture does not draw are ignored.
LayerPresentation PresentationOf(const Layer& layer, double now);

// One animation applied to `state` at `localTime` seconds after it began.
// Exposed for tests of the pacing of a single animation.
void ApplyAnimation(const Animation& animation, double localTime, LayerPresentation& state);

}  // namespace platform

#endif  // ORVIK_PLATFORM_RENDER_PRESENTATION_H_
