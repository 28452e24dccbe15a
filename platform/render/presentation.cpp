/*
 * Computes a layer's on-screen values at a moment by starting from its model values and letting
 * each animation record overwrite, or add to, the property its key path names. For every animation
 * PassFraction turns local time into a fraction of one pass, or nothing, and the timing function
 * reshapes it. A group turns that paced fraction back into its own seconds and recurses into its
 * members, while a property animation reads the current value through Read, builds its ends from
 * from/to/by or from keyframes, mixes them with Interpolate and stores the result through Write.
 * Transforms go through Decompose and Compose so rotation and scale interpolate as separate parts.
 */
#include "platform/render/presentation.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace platform {

namespace {

// An affine transform as the parts that interpolate sensibly: turning a
// matrix element by element would shrink a view half way through a turn.
struct Parts {
  double angle = 0, sx = 1, sy = 1, tx = 0, ty = 0;
};

// Only angle, scales and translation survive: anything else in the transform is lost once the
// parts are composed again.
Parts Decompose(const Transform3D& t) {
  AffineTransform a = t.affine();
  return {a.rotationAngle(), a.scaleX(), a.scaleY(), a.tx, a.ty};
}

Transform3D Compose(const Parts& p) {
  AffineTransform a =
      AffineTransform::MakeScale(p.sx, p.sy).concat(AffineTransform::MakeRotation(p.angle));
  // Translation is written straight into the result instead of concatenated, so scale and rotation
  // never change it.
  a.tx = p.tx;
  a.ty = p.ty;
  return Transform3D::MakeAffineTransform(a);
}

// Linear mix: p = 0 gives a, p = 1 gives b, and p = 0.25 between 10 and 30 gives 15.
double Mix(double a, double b, double p) { return a + (b - a) * p; }

// Interpolates two values of the same kind; a pair of different kinds (or
// kinds that do not interpolate) jumps at the end.
AnimationValue Interpolate(const AnimationValue& from, const AnimationValue& to, double p) {
  // Holding `from` while p < 1 keeps the start on screen until the very end, e.g. a double paired
  // with a Point still shows the double at p = 0.99.
  if (from.index() != to.index()) return p < 1 ? from : to;
  if (auto* a = std::get_if<double>(&from)) return Mix(*a, std::get<double>(to), p);
  if (auto* a = std::get_if<Point>(&from)) {
    const Point& b = std::get<Point>(to);
    return Point{Mix(a->x, b.x, p), Mix(a->y, b.y, p)};
  }
  if (auto* a = std::get_if<Size>(&from)) {
    const Size& b = std::get<Size>(to);
    return Size{Mix(a->width, b.width, p), Mix(a->height, b.height, p)};
  }
  if (auto* a = std::get_if<Rect>(&from)) {
    const Rect& b = std::get<Rect>(to);
    return Rect(Mix(a->origin.x, b.origin.x, p), Mix(a->origin.y, b.origin.y, p),
                Mix(a->size.width, b.size.width, p), Mix(a->size.height, b.size.height, p));
  }
  if (auto* a = std::get_if<Transform3D>(&from)) {
    Parts x = Decompose(*a), y = Decompose(std::get<Transform3D>(to));
    return Compose({Mix(x.angle, y.angle, p), Mix(x.sx, y.sx, p), Mix(x.sy, y.sy, p),
                    Mix(x.tx, y.tx, p), Mix(x.ty, y.ty, p)});
  }
  if (auto* a = std::get_if<ColorPtr>(&from)) {
    const ColorPtr& b = std::get<ColorPtr>(to);
    // A null colour mixes as a default RGBA{}; a colour with no RGBA form makes the pair jump like
    // mismatched kinds.
    auto ca = *a ? (*a)->rgba() : std::optional<Color::RGBA>(Color::RGBA{});
    auto cb = b ? b->rgba() : std::optional<Color::RGBA>(Color::RGBA{});
    if (!ca || !cb) return p < 1 ? from : to;
    return ColorPtr(Color::colorWithRed_green_blue_alpha(
        Mix(ca->red, cb->red, p), Mix(ca->green, cb->green, p), Mix(ca->blue, cb->blue, p),
        Mix(ca->alpha, cb->alpha, p)));
  }
  return p < 1 ? from : to;
}

AnimationValue Add(const AnimationValue& a, const AnimationValue& b) {
  // Only doubles and Points add; for other or mismatched kinds the first operand comes back
  // unchanged, so a `by` of such a kind ends the animation at its start.
  if (a.index() != b.index()) return a;
  if (auto* x = std::get_if<double>(&a)) return *x + std::get<double>(b);
  if (auto* x = std::get_if<Point>(&a)) {
    const Point& y = std::get<Point>(b);
    return Point{x->x + y.x, x->y + y.y};
  }
  return a;
}

AnimationValue Read(const LayerPresentation& s, const std::string& key) {
  // Keys not listed give an empty value, which Apply treats as absent and so skips the animation.
  if (key == "position") return s.position;
  if (key == "position.x") return s.position.x;
  if (key == "position.y") return s.position.y;
  if (key == "opacity") return s.opacity;
  if (key == "bounds") return s.bounds;
  if (key == "bounds.size") return s.bounds.size;
  if (key == "anchorPoint") return s.anchorPoint;
  if (key == "transform") return s.transform;
  if (key == "transform.rotation" || key == "transform.rotation.z")
    return Decompose(s.transform).angle;
  if (key == "transform.scale") return Decompose(s.transform).sx;
  if (key == "transform.scale.x") return Decompose(s.transform).sx;
  if (key == "transform.scale.y") return Decompose(s.transform).sy;
  if (key == "transform.translation.x") return Decompose(s.transform).tx;
  if (key == "transform.translation.y") return Decompose(s.transform).ty;
  if (key == "backgroundColor") return s.backgroundColor;
  return {};
}

void Write(LayerPresentation& s, const std::string& key, const AnimationValue& v) {
  // A value of the wrong kind for its key is ignored and leaves the state as it was.
  auto* number = std::get_if<double>(&v);
  if (key == "position") {
    if (auto* p = std::get_if<Point>(&v)) s.position = *p;
  } else if (key == "position.x" && number) {
    s.position.x = *number;
  } else if (key == "position.y" && number) {
    s.position.y = *number;
  } else if (key == "opacity" && number) {
    // Interpolation or an additive sum can leave the range, e.g. 0.8 plus an additive 0.5 is
    // stored as 1.
    s.opacity = std::clamp(*number, 0.0, 1.0);
  } else if (key == "bounds") {
    if (auto* r = std::get_if<Rect>(&v)) s.bounds = *r;
  } else if (key == "bounds.size") {
    if (auto* z = std::get_if<Size>(&v)) s.bounds.size = *z;
  } else if (key == "anchorPoint") {
    if (auto* p = std::get_if<Point>(&v)) s.anchorPoint = *p;
  } else if (key == "transform") {
    if (auto* t = std::get_if<Transform3D>(&v)) s.transform = *t;
  } else if (key == "backgroundColor") {
    if (auto* c = std::get_if<ColorPtr>(&v)) s.backgroundColor = *c;
  } else if (number && key.rfind("transform.", 0) == 0) {
    Parts p = Decompose(s.transform);
    if (key == "transform.rotation" || key == "transform.rotation.z") p.angle = *number;
    else if (key == "transform.scale") p.sx = p.sy = *number;
    else if (key == "transform.scale.x") p.sx = *number;
    else if (key == "transform.scale.y") p.sy = *number;
    else if (key == "transform.translation.x") p.tx = *number;
    else if (key == "transform.translation.y") p.ty = *number;
    else return;
    s.transform = Compose(p);
  }
}

// The fraction (0 to 1) of one pass that `localTime` falls on, after
// repeats and autoreversing; absent when the animation shows nothing then.
// A group that holds its end holds its members' ends too, even those whose
// own fill mode would drop them at that instant (`holdEnd`).
std::optional<double> PassFraction(const Animation& a, double localTime, bool holdEnd) {
  const std::string& fill = a.fillMode();
  bool backwards = fill == kFillModeBackwards || fill == kFillModeBoth;
  bool forwards = fill == kFillModeForwards || fill == kFillModeBoth;
  double d = a.effectiveDuration();
  double active = a.activeDuration();
  // Before the start only a backwards fill shows anything, and it shows the first frame.
  if (localTime < 0) {
    if (!backwards) return std::nullopt;
    return 0.0;
  }
  // At or past the end a forwards fill, or a group holding its end at exactly that instant, keeps
  // the last frame; autoreversing ends where it began, at 0.
  if (localTime >= active) {
    if (!forwards && !(holdEnd && localTime == active)) return std::nullopt;
    if (a.autoreverses()) return 0.0;
    // The last frame is how far the final pass got: active 2.5 s with duration 1 s leaves 0.5,
    // while active 3 s leaves 0, which counts as a finished pass, 1.0.
    double passes = active / d;
    double rest = passes - std::floor(passes);
    return rest > 1e-9 ? rest : 1.0;
  }
  double pass = std::floor(localTime / d);
  // E.g. localTime 2.3 with d = 1 is pass 2 at 0.3; with autoreverses, 1.3 is in odd pass 1 and
  // becomes 0.7.
  double frac = (localTime - pass * d) / d;
  // Autoreversing, each way takes one duration: odd passes run backwards.
  if (a.autoreverses() && std::fmod(pass, 2) == 1) frac = 1 - frac;
  return frac;
}

double Paced(const std::optional<MediaTimingFunction>& f, double t) {
  // Without a timing function the fraction is used as it is.
  return f ? f->valueAt(t) : t;
}

// Keyframes of a keyframe animation: the path's points or the values, with
// their times (evenly spaced unless key times are given for each).
struct Keyframes {
  std::vector<AnimationValue> values;
  std::vector<double> times;
};

Keyframes KeyframesOf(const KeyframeAnimation& k) {
  Keyframes out;
  // A non-empty path takes precedence over values, each of its elements giving its point as a
  // keyframe.
  if (k.path() && !k.path()->isEmpty()) {
    for (const auto& e : k.path()->elements()) out.values.emplace_back(e.point);
  } else {
    out.values = k.values();
  }
  size_t n = out.values.size();
  // Key times are used only when there is exactly one per value; any other count is ignored.
  if (k.keyTimes().size() == n) {
    out.times = k.keyTimes();
  } else if (k.calculationMode() == kAnimationPaced && n > 1 &&
             std::holds_alternative<Point>(out.values[0])) {
    // Even speed along the path: times by distance.
    std::vector<double> lengths{0};
    // E.g. points (0,0), (3,4), (3,10) have lengths 0, 5, 11 and so times 0, 5/11, 1; a value that
    // is not a Point adds no distance.
    for (size_t i = 1; i < n; ++i) {
      const Point* a = std::get_if<Point>(&out.values[i - 1]);
      const Point* b = std::get_if<Point>(&out.values[i]);
      double step = a && b ? std::hypot(b->x - a->x, b->y - a->y) : 0;
      lengths.push_back(lengths.back() + step);
    }
    for (double l : lengths) out.times.push_back(lengths.back() > 0 ? l / lengths.back() : 0);
  } else {
    // Even spacing: three values get 0, 0.5 and 1, and a lone value gets 0.
    for (size_t i = 0; i < n; ++i) out.times.push_back(n > 1 ? double(i) / double(n - 1) : 0);
  }
  return out;
}

AnimationValue KeyframeValueAt(const KeyframeAnimation& k, double p) {
  Keyframes frames = KeyframesOf(k);
  size_t n = frames.values.size();
  if (n == 0) return {};
  // Before the first key time the first value holds, and past the last the last value.
  if (n == 1 || p <= frames.times.front()) return frames.values.front();
  if (p >= frames.times.back()) return frames.values.back();
  size_t i = 1;
  while (i < n - 1 && frames.times[i] < p) ++i;
  double t0 = frames.times[i - 1], t1 = frames.times[i];
  // Two equal key times make a zero-length segment, which jumps to its end.
  double local = t1 > t0 ? (p - t0) / (t1 - t0) : 1;
  // Discrete mode holds each segment's starting value for the whole segment.
  if (k.calculationMode() == kAnimationDiscrete) return frames.values[i - 1];
  // Per-segment timing functions apply only when there is exactly one for each of the n − 1
  // segments.
  if (k.timingFunctions().size() == n - 1) local = k.timingFunctions()[i - 1].valueAt(local);
  return Interpolate(frames.values[i - 1], frames.values[i], local);
}

}  // namespace

LayerPresentation ModelOf(const Layer& layer) {
  LayerPresentation s;
  s.bounds = layer.bounds();
  s.position = layer.position();
  s.anchorPoint = layer.anchorPoint();
  s.transform = layer.transform();
  s.opacity = layer.opacity();
  s.backgroundColor = layer.backgroundColor();
  return s;
}

namespace {

void Apply(const Animation& animation, double localTime, bool holdEnd, LayerPresentation& state) {
  auto frac = PassFraction(animation, localTime, holdEnd);
  if (!frac) return;
  // A group turns its paced fraction back into seconds of its own duration, so the group's timing
  // function warps its members' clocks too.
  double p = Paced(animation.timingFunction(), *frac);
  if (auto* group = dynamic_cast<const AnimationGroup*>(&animation)) {
    double groupTime = p * animation.effectiveDuration();
    // atEnd is true for the group's held end and for a finished last pass, whose fraction is
    // exactly 1.
    bool atEnd = *frac >= 1;
    for (const auto& member : group->animations()) {
      if (!member) continue;
      double memberTime = groupTime - member->beginTime();
      // Past a member's own end the group only holds it at its end.
      if (atEnd) memberTime = std::min(memberTime, member->activeDuration());
      // Members write into the same state in order, so a later member on the same key path
      // overwrites an earlier one.
      Apply(*member, memberTime, atEnd, state);
    }
    return;
  }
  auto* property = dynamic_cast<const PropertyAnimation*>(&animation);
  if (!property) return;
  const std::string& key = property->keyPath();
  // The current value already includes the model and every earlier animation; a key Read does not
  // know stops here.
  AnimationValue current = Read(state, key);
  if (IsAbsent(current)) return;
  AnimationValue value;
  if (auto* basic = dynamic_cast<const BasicAnimation*>(&animation)) {
    const AnimationValue &from = basic->fromValue(), &to = basic->toValue(), &by = basic->byValue();
    // No `from` starts at the current value; `to` wins over `by`; `by` alone ends at start plus
    // by; neither ends at the current value. E.g. current 0.2 and by 0.5 run from 0.2 to 0.7.
    AnimationValue a = IsAbsent(from) ? current : from;
    AnimationValue b = !IsAbsent(to) ? to : !IsAbsent(by) ? Add(a, by) : current;
    value = Interpolate(a, b, p);
  } else if (auto* keyframe = dynamic_cast<const KeyframeAnimation*>(&animation)) {
    value = KeyframeValueAt(*keyframe, p);
  }
  if (IsAbsent(value)) return;
  // An additive animation adds onto what the state held, e.g. position.x 100 and a value of 10
  // give 110.
  if (property->isAdditive()) value = Add(current, value);
  Write(state, key, value);
}

}  // namespace

void ApplyAnimation(const Animation& animation, double localTime, LayerPresentation& state) {
  Apply(animation, localTime, false, state);
}

LayerPresentation PresentationOf(const Layer& layer, double now) {
  LayerPresentation state = ModelOf(layer);
  for (const auto& record : layer.animations()) {
    if (!record.animation) continue;
    // Each record's time is counted from its own begin time, and records apply in list order, so
    // later ones see the results of earlier ones.
    ApplyAnimation(*record.animation, now - record.beginTime, state);
  }
  return state;
}

}  // namespace platform
