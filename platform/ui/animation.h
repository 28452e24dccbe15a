// Layer animations as records: what to animate (a key path), between which
// values, how long and with which pacing. Headless layers draw nothing, so an
// animation's only effects are that it is kept on its layer (inspectable)
// and that it ends on the device clock, telling its delegate.
#ifndef ORVIK_PLATFORM_UI_ANIMATION_H_
#define ORVIK_PLATFORM_UI_ANIMATION_H_

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/foundation/value.h"
#include "platform/ui/color.h"
#include "platform/ui/geometry.h"

namespace platform {

// A value an animation moves a property through. Numbers are doubles even
// where callers pass single-precision values.
using AnimationValue =
    std::variant<std::monostate, double, Point, Size, Rect, Transform3D, ColorPtr>;

bool IsAbsent(const AnimationValue& value);
bool AnimationValuesEqual(const AnimationValue& a, const AnimationValue& b);
// JSON-ready: null, a number, [x, y], [w, h], [x, y, w, h], a transform as
// {"m": [16 numbers]} and a colour as Color::toJSON.
Value ToValue(const AnimationValue& value);

// A path of points, as keyframe animations follow one.
class Path {
 public:
  enum class ElementType { kMoveToPoint, kAddLineToPoint };
  struct Element {
    ElementType type;
    Point point;
    friend bool operator==(const Element&, const Element&) = default;
  };

  void moveToPoint(Point p);
  // A line needs a current point: without a preceding move it is ignored
  // (and false returned), as the phone's path does.
  bool addLineToPoint(Point p);
  const std::vector<Element>& elements() const { return elements_; }
  bool isEmpty() const { return elements_.empty(); }
  std::optional<Point> currentPoint() const;
  // [["move", x, y], ["line", x, y], ...].
  Value toJSON() const;

  friend bool operator==(const Path&, const Path&) = default;

 private:
  std::vector<Element> elements_;
};

inline constexpr const char* kMediaTimingFunctionLinear = "linear";
inline constexpr const char* kMediaTimingFunctionEaseIn = "easeIn";
inline constexpr const char* kMediaTimingFunctionEaseOut = "easeOut";
inline constexpr const char* kMediaTimingFunctionEaseInEaseOut = "easeInEaseOut";
inline constexpr const char* kMediaTimingFunctionDefault = "default";

// A cubic Bézier pacing curve from (0, 0) to (1, 1).
class MediaTimingFunction {
 public:
  // One of the kMediaTimingFunction names; absent for an unknown name.
  static std::optional<MediaTimingFunction> functionWithName(const std::string& name);
  static MediaTimingFunction functionWithControlPoints(double c1x, double c1y, double c2x,
                                                       double c2y);

  // The name it was made from; "" for custom control points.
  const std::string& name() const { return name_; }
  const std::array<double, 4>& controlPoints() const { return points_; }
  // The progress (0 to 1) at the fraction `t` of the duration.
  double valueAt(double t) const;

  friend bool operator==(const MediaTimingFunction&, const MediaTimingFunction&) = default;

 private:
  MediaTimingFunction(std::string name, std::array<double, 4> points)
      : name_(std::move(name)), points_(points) {}
  std::string name_;
  std::array<double, 4> points_;
};

inline constexpr const char* kFillModeRemoved = "removed";
inline constexpr const char* kFillModeForwards = "forwards";
inline constexpr const char* kFillModeBackwards = "backwards";
inline constexpr const char* kFillModeBoth = "both";

class Animation;

// Told when an animation starts and when it stops: `finished` is true when it
// ran its whole time, false when it was removed or replaced early. Both calls
// come from the main run loop, never from inside addAnimation_forKey or
// removeAnimationForKey.
class AnimationDelegate {
 public:
  virtual ~AnimationDelegate() = default;
  virtual void animationDidStart(const std::shared_ptr<Animation>& /*animation*/) {}
  virtual void animationDidStop_finished(const std::shared_ptr<Animation>& /*animation*/,
                                         bool /*finished*/) {}
};

class Animation {
 public:
  // An animation whose duration is 0 runs for this long, as on a phone.
  static constexpr double kDefaultDuration = 0.25;
  // Animations set to run longer than this (an "endless" repeat count) are
  // taken to run until they are removed.
  static constexpr double kForeverSeconds = 1e9;

  virtual ~Animation() = default;
  // The system's class name ("CABasicAnimation", ...).
  virtual std::string className() const = 0;
  // A deep copy: layers keep a copy of what they are given, so that later
  // changes to the caller's object do not reach a running animation.
  virtual std::shared_ptr<Animation> copy() const = 0;

  double duration() const { return duration_; }
  void setDuration(double seconds) { duration_ = seconds; }
  // Device time to start at; 0 means when added.
  double beginTime() const { return beginTime_; }
  void setBeginTime(double t) { beginTime_ = t; }
  // Single precision, as the phone keeps it; 0 means once.
  float repeatCount() const { return repeatCount_; }
  void setRepeatCount(float count) { repeatCount_ = count; }
  double repeatDuration() const { return repeatDuration_; }
  void setRepeatDuration(double seconds) { repeatDuration_ = seconds; }
  bool autoreverses() const { return autoreverses_; }
  void setAutoreverses(bool a) { autoreverses_ = a; }
  const std::string& fillMode() const { return fillMode_; }
  void setFillMode(std::string mode) { fillMode_ = std::move(mode); }
  // Absent means linear pacing.
  const std::optional<MediaTimingFunction>& timingFunction() const { return timingFunction_; }
  void setTimingFunction(std::optional<MediaTimingFunction> f) { timingFunction_ = std::move(f); }
  // Whether the layer drops the animation when it has run (default true).
  bool isRemovedOnCompletion() const { return removedOnCompletion_; }
  void setRemovedOnCompletion(bool r) { removedOnCompletion_ = r; }

  // Not owned: a delegate that is gone is not called.
  std::shared_ptr<AnimationDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<AnimationDelegate> delegate) { delegate_ = std::move(delegate); }

  // Values the caller keeps on the animation (such as an "id" to recognise
  // it when it stops); copied with it.
  void setValue_forKey(Value value, const std::string& key);
  // Null when nothing is stored under the key.
  const Value& valueForKey(const std::string& key) const { return values_.get(key); }
  const Dictionary& values() const { return values_; }

  // The duration with the default applied.
  double effectiveDuration() const { return duration_ > 0 ? duration_ : kDefaultDuration; }
  // How long the animation runs from its start: the repeat duration when set,
  // else the duration times the repeat count (doubled when autoreversing);
  // infinity when it runs until removed.
  double activeDuration() const;

  // JSON-ready description: {"class", "duration", "fillMode", ...} plus the
  // subclass's members.
  virtual Value toJSON() const;

 protected:
  Animation() = default;
  Animation(const Animation&) = default;

 private:
  double duration_ = 0;
  double beginTime_ = 0;
  float repeatCount_ = 0;
  double repeatDuration_ = 0;
  bool autoreverses_ = false;
  std::string fillMode_ = kFillModeRemoved;
  std::optional<MediaTimingFunction> timingFunction_;
  bool removedOnCompletion_ = true;
  std::weak_ptr<AnimationDelegate> delegate_;
  Dictionary values_;
};

// An animation of one property, named by a key path ("position", "opacity",
// "transform.rotation.z").
class PropertyAnimation : public Animation {
 public:
  const std::string& keyPath() const { return keyPath_; }
  void setKeyPath(std::string keyPath) { keyPath_ = std::move(keyPath); }
  bool isAdditive() const { return additive_; }
  void setAdditive(bool a) { additive_ = a; }
  bool isCumulative() const { return cumulative_; }
  void setCumulative(bool c) { cumulative_ = c; }
  Value toJSON() const override;

 protected:
  PropertyAnimation() = default;
  PropertyAnimation(const PropertyAnimation&) = default;

 private:
  std::string keyPath_;
  bool additive_ = false;
  bool cumulative_ = false;
};

class BasicAnimation final : public PropertyAnimation {
 public:
  BasicAnimation() = default;
  static std::shared_ptr<BasicAnimation> animation() { return std::make_shared<BasicAnimation>(); }
  static std::shared_ptr<BasicAnimation> animationWithKeyPath(std::string keyPath);

  std::string className() const override { return "CABasicAnimation"; }
  std::shared_ptr<Animation> copy() const override {
    return std::make_shared<BasicAnimation>(*this);
  }

  const AnimationValue& fromValue() const { return from_; }
  void setFromValue(AnimationValue v) { from_ = std::move(v); }
  const AnimationValue& toValue() const { return to_; }
  void setToValue(AnimationValue v) { to_ = std::move(v); }
  const AnimationValue& byValue() const { return by_; }
  void setByValue(AnimationValue v) { by_ = std::move(v); }

  Value toJSON() const override;

 private:
  AnimationValue from_, to_, by_;
};

inline constexpr const char* kAnimationLinear = "linear";
inline constexpr const char* kAnimationDiscrete = "discrete";
inline constexpr const char* kAnimationPaced = "paced";

class KeyframeAnimation final : public PropertyAnimation {
 public:
  KeyframeAnimation() = default;
  static std::shared_ptr<KeyframeAnimation> animation() {
    return std::make_shared<KeyframeAnimation>();
  }
  static std::shared_ptr<KeyframeAnimation> animationWithKeyPath(std::string keyPath);

  std::string className() const override { return "CAKeyframeAnimation"; }
  std::shared_ptr<Animation> copy() const override {
    return std::make_shared<KeyframeAnimation>(*this);
  }

  const std::vector<AnimationValue>& values() const { return values_; }
  void setValues(std::vector<AnimationValue> values) { values_ = std::move(values); }
  // Fractions of the duration, one for each value; empty means evenly spaced.
  const std::vector<double>& keyTimes() const { return keyTimes_; }
  void setKeyTimes(std::vector<double> times) { keyTimes_ = std::move(times); }
  // When set, the path is followed instead of the values.
  const std::optional<Path>& path() const { return path_; }
  void setPath(std::optional<Path> path) { path_ = std::move(path); }
  const std::vector<MediaTimingFunction>& timingFunctions() const { return timingFunctions_; }
  void setTimingFunctions(std::vector<MediaTimingFunction> f) { timingFunctions_ = std::move(f); }
  const std::string& calculationMode() const { return calculationMode_; }
  void setCalculationMode(std::string mode) { calculationMode_ = std::move(mode); }

  Value toJSON() const override;

 private:
  std::vector<AnimationValue> values_;
  std::vector<double> keyTimes_;
  std::optional<Path> path_;
  std::vector<MediaTimingFunction> timingFunctions_;
  std::string calculationMode_ = kAnimationLinear;
};

// Animations run together within the group's time. Only the group's own
// delegate is told when it stops; its members' delegates are not.
class AnimationGroup final : public Animation {
 public:
  AnimationGroup() = default;
  AnimationGroup(const AnimationGroup& other);
  static std::shared_ptr<AnimationGroup> animation() { return std::make_shared<AnimationGroup>(); }

  std::string className() const override { return "CAAnimationGroup"; }
  std::shared_ptr<Animation> copy() const override {
    return std::make_shared<AnimationGroup>(*this);
  }

  const std::vector<std::shared_ptr<Animation>>& animations() const { return animations_; }
  void setAnimations(std::vector<std::shared_ptr<Animation>> animations) {
    animations_ = std::move(animations);
  }

  Value toJSON() const override;

 private:
  std::vector<std::shared_ptr<Animation>> animations_;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_UI_ANIMATION_H_
