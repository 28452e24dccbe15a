/*
 * Computes a layer's frame from its bounds, anchor point, position and transform, and keeps
 * animation records in the order they were added. Adding an animation copies it and posts a start
 * callback on the main run loop. When the duration is finite, it also registers with
 * PendingAnimations and schedules an end timer that calls ended(), which drops or marks the
 * record. Removal by key, removal of all animations and replacement under a reused key all go
 * through stopRecord. stopRecord unregisters, cancels the timer and posts a finished=false notice.
 */
#include "platform/ui/layer.h"

#include <algorithm>
#include <cmath>

#include "platform/runtime/run_loop.h"
#include "platform/ui/pending_animations.h"

namespace platform {

Rect Layer::frame() const {
  // The anchor sits at the local origin, so the transform applies about it. For example, bounds
  // 100x50 with anchor (0.5,0.5) give (-50,-25,100,50), and position (200,100) then yields frame
  // origin (150,75).
  Rect local(-anchorPoint_.x * bounds_.size.width, -anchorPoint_.y * bounds_.size.height,
             bounds_.size.width, bounds_.size.height);
  Rect r = transform_.isIdentity() ? local : ApplyAffineTransformToRect(transform_.affine(), local);
  r.origin.x += position_.x;
  r.origin.y += position_.y;
  return r;
}

void Layer::setFrame(const Rect& frame) {
  // Inverse of frame() for the identity transform: with anchor (0.5,0.5), frame (10,20,100,50)
  // gives position (60,45). The bounds' origin is left unchanged.
  bounds_.size = frame.size;
  position_ = {frame.origin.x + anchorPoint_.x * frame.size.width,
               frame.origin.y + anchorPoint_.y * frame.size.height};
}

void Layer::setOpacity(float opacity) {
  // opacity == opacity is false only for NaN, which becomes 0; every other value, infinities
  // included, is clamped to 0...1.
  opacity_ = opacity == opacity ? std::clamp(opacity, 0.0f, 1.0f) : 0.0f;
}

void Layer::addAnimation_forKey(const std::shared_ptr<Animation>& animation,
                                const std::optional<std::string>& key) {
  double delay = 0;
  // A beginTime of zero or less means start now; a beginTime already past clamps the delay to 0.
  if (animation && animation->beginTime() > 0) {
    delay = std::max(0.0, animation->beginTime() - RunLoop::main().now());
  }
  addAnimation_forKey_delay(animation, key, delay);
}

void Layer::addAnimation_forKey_delay(const std::shared_ptr<Animation>& animation,
                                      const std::optional<std::string>& key, double delay) {
  if (!animation) return;
  // !(delay >= 0) also catches NaN, so negative, NaN and infinite delays all start the animation
  // now.
  if (!(delay >= 0) || !std::isfinite(delay)) delay = 0;
  std::string name = key.value_or("");
  // Removing the old record first keeps non-empty keys unique, so a lookup by key finds at most
  // one record.
  if (!name.empty()) {
    auto it = std::find_if(records_.begin(), records_.end(),
                           [&](const Record& r) { return r.key == name; });
    if (it != records_.end()) stopRecord(it, true);
  }

  RunLoop& loop = RunLoop::main();
  Record record;
  record.key = name;
  // The record, the delegate calls and animationForKey all use the object returned by copy(), not
  // the caller's animation.
  record.animation = animation->copy();
  record.beginTime = loop.now() + delay;
  double active = record.animation->activeDuration();
  record.endTime = record.beginTime + active;
  record.id = nextId_++;
  record.loop = &loop;

  std::shared_ptr<Animation> copy = record.animation;
  if (copy->delegate()) {
    loop.postDelayed(delay, [copy] {
      if (auto d = copy->delegate()) d->animationDidStart(copy);
    });
  }
  // An infinite active duration gets no end timer and no PendingAnimations entry, so it runs until
  // removed and its endTime stays infinite.
  if (std::isfinite(active)) {
    uint64_t pending = PendingAnimations::shared().add(record.endTime);
    record.pending = pending;
    std::weak_ptr<Layer> weak = weak_from_this();
    uint64_t id = record.id;
    // The weak pointer keeps a waiting timer from holding the layer alive. The record is found by
    // id rather than by iterator because records_ may have changed by the time the timer fires.
    record.timer = loop.postDelayed(delay + active, [weak, id, copy, pending] {
      PendingAnimations::shared().remove(pending);
      if (auto layer = weak.lock()) layer->ended(id);
      // A layer that went away while the animation ran still lets it run
      // its course: the delegate hears that it finished.
      if (auto d = copy->delegate()) d->animationDidStop_finished(copy, true);
    });
  }
  records_.push_back(std::move(record));
}

void Layer::ended(uint64_t id) {
  auto it =
      std::find_if(records_.begin(), records_.end(), [&](const Record& r) { return r.id == id; });
  // A record that stopRecord already removed before the timer fired is not found, so nothing
  // happens.
  if (it == records_.end()) return;
  if (it->animation->isRemovedOnCompletion()) {
    records_.erase(it);
  } else {
    // A kept record is marked ended, so a later stopRecord only drops it and sends no second
    // notice.
    it->ended = true;
    it->timer = 0;
    it->pending = 0;
  }
}

void Layer::stopRecord(std::vector<Record>::iterator it, bool notify) {
  // The record is moved out and erased before cancelling or posting, so records_ no longer holds
  // it when the delegate is notified.
  Record record = std::move(*it);
  records_.erase(it);
  if (record.ended) return;
  if (record.pending) PendingAnimations::shared().remove(record.pending);
  RunLoop& loop = RunLoop::main();
  // A timer of a loop that has since been replaced is gone with it.
  if (record.timer && record.loop == &loop) loop.cancel(record.timer);
  if (!notify) return;
  std::shared_ptr<Animation> copy = record.animation;
  if (copy->delegate()) {
    loop.post([copy] {
      if (auto d = copy->delegate()) d->animationDidStop_finished(copy, false);
    });
  }
}

void Layer::removeAnimationForKey(const std::string& key) {
  if (key.empty()) return;
  auto it =
      std::find_if(records_.begin(), records_.end(), [&](const Record& r) { return r.key == key; });
  if (it != records_.end()) stopRecord(it, true);
}

void Layer::removeAllAnimations() {
  while (!records_.empty()) stopRecord(records_.begin(), true);
}

std::shared_ptr<Animation> Layer::animationForKey(const std::string& key) const {
  if (key.empty()) return nullptr;
  for (const Record& r : records_)
    if (r.key == key) return r.animation;
  return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> keys;
  for (const Record& r : records_)
    if (!r.key.empty()) keys.push_back(r.key);
  return keys;
}

std::vector<Layer::AnimationRecord> Layer::animations() const {
  // Slices each Record down to its public AnimationRecord part, leaving out id, timer, pending and
  // loop.
  return std::vector<AnimationRecord>(records_.begin(), records_.end());
}

bool Layer::hasRunningAnimations() const {
  return std::any_of(records_.begin(), records_.end(), [](const Record& r) { return !r.ended; });
}

Value Layer::animationsJSON() const {
  Array out;
  for (const Record& r : records_) {
    Dictionary d{{"key", r.key.empty() ? Value() : Value(r.key)},
                 {"begin", r.beginTime},
                 {"end", std::isfinite(r.endTime) ? Value(r.endTime) : Value()},
                 {"ended", r.ended}};
    Value description = r.animation->toJSON();
    // The animation's own description members are set after the four layer members.
    for (const auto& [k, v] : description.asDictionary()) d.set(k, v);
    out.push_back(std::move(d));
  }
  return out;
}

}  // namespace platform
