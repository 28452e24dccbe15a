// The layer behind every view: its geometry (bounds, position, anchor point,
// transform), opacity and border, and the animations running on it under
// keys. A layer keeps a copy of each animation it is given until the
// animation ends (or, when not removed on completion, until it is removed),
// and tells the animation's delegate on the main run loop when it stops.
#ifndef ORVIK_PLATFORM_UI_LAYER_H_
#define ORVIK_PLATFORM_UI_LAYER_H_

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/animation.h"
#include "platform/ui/color.h"
#include "platform/ui/geometry.h"

namespace platform {

class RunLoop;

class Layer : public std::enable_shared_from_this<Layer> {
 public:
  Layer() = default;
  static std::shared_ptr<Layer> layer() { return std::make_shared<Layer>(); }
  Layer(const Layer&) = delete;
  Layer& operator=(const Layer&) = delete;

  // Geometry. The frame is derived: the bounds' size placed so that the
  // anchor point (a fraction of the size) sits at the position, then
  // transformed about the anchor point (its bounding box when rotated).
  Rect bounds() const { return bounds_; }
  void setBounds(const Rect& bounds) { bounds_ = bounds; }
  Point position() const { return position_; }
  void setPosition(Point position) { position_ = position; }
  // Changing the anchor point keeps the position, so the frame moves.
  Point anchorPoint() const { return anchorPoint_; }
  void setAnchorPoint(Point anchor) { anchorPoint_ = anchor; }
  const Transform3D& transform() const { return transform_; }
  void setTransform(const Transform3D& t) { transform_ = t; }
  AffineTransform affineTransform() const { return transform_.affine(); }
  void setAffineTransform(const AffineTransform& t) {
    transform_ = Transform3D::MakeAffineTransform(t);
  }
  Rect frame() const;
  // Sets the bounds' size and the position as if the transform were the
  // identity (with another transform the result is not defined on a phone
  // either).
  void setFrame(const Rect& frame);

  // Single precision, clamped to 0...1 as the phone stores it.
  float opacity() const { return opacity_; }
  void setOpacity(float opacity);
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }

  const ColorPtr& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(ColorPtr c) { backgroundColor_ = std::move(c); }
  const ColorPtr& borderColor() const { return borderColor_; }
  void setBorderColor(ColorPtr c) { borderColor_ = std::move(c); }
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double w) { borderWidth_ = w; }
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double r) { cornerRadius_ = r; }
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool m) { masksToBounds_ = m; }

  // Adds a copy of the animation, starting now (or at its beginTime, when
  // that is set and later). An animation already under the same key is
  // removed first and stops with finished=false. A null animation is
  // ignored; an absent or empty key adds an animation no key can remove.
  void addAnimation_forKey(const std::shared_ptr<Animation>& animation,
                           const std::optional<std::string>& key);
  // As above, starting `delay` seconds from now (block animations).
  void addAnimation_forKey_delay(const std::shared_ptr<Animation>& animation,
                                 const std::optional<std::string>& key, double delay);
  // A running animation stops with finished=false; one that already ran
  // (kept because it is not removed on completion) is only dropped.
  void removeAnimationForKey(const std::string& key);
  void removeAllAnimations();
  // The layer's copy; null when nothing is under the key.
  std::shared_ptr<Animation> animationForKey(const std::string& key) const;
  // Keys of the animations on the layer, in the order they were added.
  std::vector<std::string> animationKeys() const;

  struct AnimationRecord {
    std::string key;  // "" when added without a key
    std::shared_ptr<Animation> animation;
    double beginTime = 0;  // device seconds
    double endTime = 0;    // infinity for an animation that runs until removed
    bool ended = false;    // ran its time and was kept (not removed on completion)
  };
  std::vector<AnimationRecord> animations() const;
  bool hasRunningAnimations() const;
  // [{"key", "begin", "end" (null when endless), "ended", ...the animation's
  // own description}], in the order added.
  Value animationsJSON() const;

 private:
  struct Record : AnimationRecord {
    uint64_t id = 0;
    uint64_t timer = 0;    // the end's run-loop timer; 0 when not scheduled
    uint64_t pending = 0;  // PendingAnimations id; 0 when not registered
    RunLoop* loop = nullptr;
  };
  void stopRecord(std::vector<Record>::iterator it, bool notify);
  void ended(uint64_t id);

  Rect bounds_;
  Point position_;
  Point anchorPoint_{0.5, 0.5};
  Transform3D transform_;
  float opacity_ = 1;
  bool hidden_ = false;
  ColorPtr backgroundColor_, borderColor_;
  double borderWidth_ = 0;
  double cornerRadius_ = 0;
  bool masksToBounds_ = false;

  std::vector<Record> records_;  // in the order added
  uint64_t nextId_ = 1;
};

}  // namespace platform

#endif  // ORVIK_PLATFORM_UI_LAYER_H_
