// Plane geometry of the view tree: points, sizes, rectangles, the 2-D affine
// transform a view carries and the 3-D transform a layer carries. Values are
// doubles; coordinates grow right and down, angles are radians and a positive
// rotation turns clockwise on screen.
#ifndef ORVIK_PLATFORM_UI_GEOMETRY_H_
#define ORVIK_PLATFORM_UI_GEOMETRY_H_

#include <array>
#include <optional>

#include "platform/foundation/value.h"

namespace platform {

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  Point origin;
  Size size;

  constexpr Rect() = default;
  constexpr Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
  constexpr Rect(Point o, Size s) : origin(o), size(s) {}

  double minX() const { return size.width < 0 ? origin.x + size.width : origin.x; }
  double minY() const { return size.height < 0 ? origin.y + size.height : origin.y; }
  double maxX() const { return size.width < 0 ? origin.x : origin.x + size.width; }
  double maxY() const { return size.height < 0 ? origin.y : origin.y + size.height; }
  double midX() const { return (minX() + maxX()) / 2; }
  double midY() const { return (minY() + maxY()) / 2; }
  double width() const { return maxX() - minX(); }
  double height() const { return maxY() - minY(); }
  bool isEmpty() const { return size.width == 0 || size.height == 0; }
  // Half-open on the far edges, as a phone tests points against rectangles.
  bool containsPoint(Point p) const {
    return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
  }
  // Grows (negative dx/dy) or shrinks the rectangle on every side.
  Rect insetBy(double dx, double dy) const {
    return Rect(minX() + dx, minY() + dy, width() - 2 * dx, height() - 2 * dy);
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The 2-D transform [a b 0; c d 0; tx ty 1] acting on row vectors:
// x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

  static AffineTransform Identity() { return {}; }
  static AffineTransform MakeRotation(double angle);
  static AffineTransform MakeScale(double sx, double sy);
  static AffineTransform MakeTranslation(double tx, double ty);

  bool isIdentity() const { return *this == AffineTransform{}; }
  // This transform followed by `next`.
  AffineTransform concat(const AffineTransform& next) const;
  // Absent when the transform is not invertible (a zero scale).
  std::optional<AffineTransform> inverted() const;
  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // Applies only the linear part (no translation).
  Point applyToVector(Point v) const { return {a * v.x + c * v.y, b * v.x + d * v.y}; }
  // The rotation and scale the transform holds when it is a rotation
  // combined with a scale (the shape views are given).
  double rotationAngle() const;
  double scaleX() const;
  double scaleY() const;

  friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

// A layer's 4x4 transform, row-vector convention like AffineTransform:
// m[row][col], the translation in row 3.
struct Transform3D {
  std::array<std::array<double, 4>, 4> m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

  static Transform3D Identity() { return {}; }
  static Transform3D MakeScale(double sx, double sy, double sz);
  static Transform3D MakeTranslation(double tx, double ty, double tz);
  // Rotation by `angle` about the axis (x, y, z); the z axis turns the plane.
  static Transform3D MakeRotation(double angle, double x, double y, double z);
  static Transform3D MakeAffineTransform(const AffineTransform& t);

  bool isIdentity() const { return *this == Transform3D{}; }
  // This transform followed by `next`.
  Transform3D concat(const Transform3D& next) const;
  // Whether the transform acts on the plane alone, so that affine() is exact.
  bool isAffine() const;
  // The part acting on the plane.
  AffineTransform affine() const;

  friend bool operator==(const Transform3D&, const Transform3D&) = default;
};

// The bounding box of `rect` after `t`.
Rect ApplyAffineTransformToRect(const AffineTransform& t, const Rect& rect);

// Forms for JSON output: [x, y], [w, h], [x, y, w, h], and the affine
// transform as {"rotation", "scaleX", "scaleY", "tx", "ty"}.
Value ToValue(Point p);
Value ToValue(Size s);
Value ToValue(const Rect& r);
Value ToValue(const AffineTransform& t);

}  // namespace platform

#endif  // ORVIK_PLATFORM_UI_GEOMETRY_H_
