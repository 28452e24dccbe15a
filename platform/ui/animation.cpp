/*
 * Implements the helpers for animation values, a move/line point path, the cubic Bézier pacing
 * curve and the JSON description of each animation class. Each subclass's toJSON starts from its
 * base class's dictionary and adds its own members, so Animation::toJSON supplies the shared
 * timing fields. The AnimationGroup copy constructor copies each member through copy(), which
 * keeps the layers' rule that a running animation is a separate copy.
 */
#include "platform/ui/animation.h"

#include <cmath>
#include <limits>

namespace platform {

bool IsAbsent(const AnimationValue& value) { return std::holds_alternative<std::monostate>(value); }

bool AnimationValuesEqual(const AnimationValue& a, const AnimationValue& b) {
  // Values holding different alternatives are never equal. Colours are compared with isEqual,
  // because the variant's == would compare the ColorPtr pointers; a null colour equals only
  // another null colour.
  if (a.index() != b.index()) return false;
  if (auto* ca = std::get_if<ColorPtr>(&a)) {
    const ColorPtr& cb = std::get<ColorPtr>(b);
    if (!*ca || !cb) return *ca == cb;
    return (*ca)->isEqual(*cb);
  }
  return a == b;
}

Value ToValue(const AnimationValue& value) {
  struct Visitor {
    Value operator()(std::monostate) const { return Value(); }
    Value operator()(double d) const { return d; }
    Value operator()(Point p) const { return platform::ToValue(p); }
    Value operator()(Size s) const { return platform::ToValue(s); }
    Value operator()(const Rect& r) const { return platform::ToValue(r); }
    Value operator()(const Transform3D& t) const {
      Array m;
      // The matrix is flattened row after row into the {"m": [...]} array.
      for (const auto& row : t.m)
        for (double v : row) m.emplace_back(v);
      return Dictionary{{"m", std::move(m)}};
    }
    Value operator()(const ColorPtr& c) const { return c ? c->toJSON() : Value(); }
  };
  return std::visit(Visitor{}, value);
}

void Path::moveToPoint(Point p) { elements_.push_back({ElementType::kMoveToPoint, p}); }

bool Path::addLineToPoint(Point p) {
  // A line with no current point is dropped and reports false, leaving the path empty.
  if (elements_.empty()) return false;
  elements_.push_back({ElementType::kAddLineToPoint, p});
  return true;
}

std::optional<Point> Path::currentPoint() const {
  if (elements_.empty()) return std::nullopt;
  return elements_.back().point;
}

Value Path::toJSON() const {
  Array out;
  for (const Element& e : elements_) {
    // For example, a move to (0, 0) and then a line to (5, 2) give [["move", 0, 0], ["line", 5,
    // 2]].
    out.emplace_back(
        Array{e.type == ElementType::kMoveToPoint ? "move" : "line", e.point.x, e.point.y});
  }
  return out;
}

std::optional<MediaTimingFunction> MediaTimingFunction::functionWithName(const std::string& name) {
  // Each entry holds the control points c1x, c1y, c2x, c2y for one named curve; a name not in the
  // table yields nullopt.
  static const std::pair<const char*, std::array<double, 4>> kNamed[] = {
      {kMediaTimingFunctionLinear, {0, 0, 1, 1}},
      {kMediaTimingFunctionEaseIn, {0.42, 0, 1, 1}},
      {kMediaTimingFunctionEaseOut, {0, 0, 0.58, 1}},
      {kMediaTimingFunctionEaseInEaseOut, {0.42, 0, 0.58, 1}},
      {kMediaTimingFunctionDefault, {0.25, 0.1, 0.25, 1}},
  };
  for (const auto& [n, points] : kNamed)
    if (name == n) return MediaTimingFunction(n, points);
  return std::nullopt;
}

MediaTimingFunction MediaTimingFunction::functionWithControlPoints(double c1x, double c1y,
                                                                   double c2x, double c2y) {
  return MediaTimingFunction("", {c1x, c1y, c2x, c2y});
}

double MediaTimingFunction::valueAt(double t) const {
  // !(t > 0) also catches NaN, which returns 0 instead of reaching the bisection.
  if (!(t > 0)) return 0;
  if (t >= 1) return 1;
  // Computes one coordinate of a cubic Bézier with end points 0 and 1: 3(1-s)²s·p1 + 3(1-s)s²·p2 +
  // s³.
  auto bezier = [](double p1, double p2, double s) {
    double u = 1 - s;
    return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
  };
  // x(s) is monotonic for control x in [0, 1]; bisection finds s with x(s) = t.
  double lo = 0, hi = 1, s = t;
  // Sixty halvings shrink [0, 1] below double precision. For linear pacing both coordinates use
  // control values 0 and 1, so y(s) = x(s) = t, and valueAt(0.3) gives 0.3.
  for (int i = 0; i < 60; ++i) {
    s = (lo + hi) / 2;
    // x uses the control x values points_[0] and points_[2]; the result then evaluates y at the
    // same s with points_[1] and points_[3].
    if (bezier(points_[0], points_[2], s) < t)
      lo = s;
    else
      hi = s;
  }
  return bezier(points_[1], points_[3], s);
}

void Animation::setValue_forKey(Value value, const std::string& key) {
  // A null value removes the key, so valueForKey then returns null, just as for a key that was
  // never set.
  if (value.isNull())
    values_.erase(key);
  else
    values_.set(key, std::move(value));
}

double Animation::activeDuration() const {
  double total;
  // A repeat duration takes precedence over the repeat count when both are set.
  if (repeatDuration_ > 0) {
    total = repeatDuration_;
  } else {
    // Negative or zero counts run once. For example, duration 0, repeatCount 2.5 and autoreverses
    // give 0.25 × 2.5 × 2 = 1.25 seconds.
    double count = repeatCount_ > 0 ? static_cast<double>(repeatCount_) : 1.0;
    total = effectiveDuration() * count * (autoreverses_ ? 2 : 1);
  }
  // A float-infinity repeat count makes the total infinite. Any total beyond kForeverSeconds is
  // also reported as infinity, meaning the animation runs until removed.
  if (!std::isfinite(total) || total > kForeverSeconds)
    return std::numeric_limits<double>::infinity();
  return total;
}

Value Animation::toJSON() const {
  Dictionary out{{"class", className()}, {"duration", effectiveDuration()}};
  // Zero and false settings are left out; class, duration, fillMode and removedOnCompletion are
  // written every time.
  if (repeatCount_ != 0) out.set("repeatCount", static_cast<double>(repeatCount_));
  if (repeatDuration_ != 0) out.set("repeatDuration", repeatDuration_);
  if (autoreverses_) out.set("autoreverses", true);
  out.set("fillMode", fillMode_);
  if (timingFunction_) {
    // Custom control points have an empty name, so they appear as "custom".
    out.set("timingFunction",
            timingFunction_->name().empty() ? Value("custom") : Value(timingFunction_->name()));
  }
  out.set("removedOnCompletion", removedOnCompletion_);
  if (!values_.empty()) out.set("userValues", values_);
  return out;
}

Value PropertyAnimation::toJSON() const {
  Value out = Animation::toJSON();
  out.asDictionary().set("keyPath", keyPath_);
  return out;
}

std::shared_ptr<BasicAnimation> BasicAnimation::animationWithKeyPath(std::string keyPath) {
  auto a = std::make_shared<BasicAnimation>();
  a->setKeyPath(std::move(keyPath));
  return a;
}

Value BasicAnimation::toJSON() const {
  Value out = PropertyAnimation::toJSON();
  Dictionary& d = out.asDictionary();
  if (!IsAbsent(from_)) d.set("fromValue", ToValue(from_));
  if (!IsAbsent(to_)) d.set("toValue", ToValue(to_));
  if (!IsAbsent(by_)) d.set("byValue", ToValue(by_));
  return out;
}

std::shared_ptr<KeyframeAnimation> KeyframeAnimation::animationWithKeyPath(std::string keyPath) {
  auto a = std::make_shared<KeyframeAnimation>();
  a->setKeyPath(std::move(keyPath));
  return a;
}

Value KeyframeAnimation::toJSON() const {
  Value out = PropertyAnimation::toJSON();
  Dictionary& d = out.asDictionary();
  if (!values_.empty()) {
    Array vs;
    for (const auto& v : values_) vs.push_back(ToValue(v));
    d.set("values", std::move(vs));
  }
  if (!keyTimes_.empty()) {
    Array ts;
    for (double t : keyTimes_) ts.emplace_back(t);
    d.set("keyTimes", std::move(ts));
  }
  if (path_) d.set("path", path_->toJSON());
  // calculationMode appears only when it differs from linear.
  if (calculationMode_ != kAnimationLinear) d.set("calculationMode", calculationMode_);
  return out;
}

AnimationGroup::AnimationGroup(const AnimationGroup& other) : Animation(other) {
  animations_.reserve(other.animations_.size());
  // Copying each member means later changes to the original group's members do not reach the copy;
  // null members stay null.
  for (const auto& a : other.animations_) animations_.push_back(a ? a->copy() : nullptr);
}

Value AnimationGroup::toJSON() const {
  Value out = Animation::toJSON();
  Array members;
  for (const auto& a : animations_) members.push_back(a ? a->toJSON() : Value());
  out.asDictionary().set("animations", std::move(members));
  return out;
}

}  // namespace platform
