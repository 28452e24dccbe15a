/*
 * Implements the plane and layer transforms, the bounding box of a transformed rectangle and the
 * JSON forms. Both transform types act on row vectors, so `concat(n)` multiplies this matrix on
 * the left of `n`, and the product applies this transform first. `MakeAffineTransform` and
 * `affine()` read and write the same six entries, so together they carry an AffineTransform into a
 * 3-D transform and back unchanged.
 */
#include "platform/ui/geometry.h"

#include <algorithm>
#include <cmath>

namespace platform {

AffineTransform AffineTransform::MakeRotation(double angle) {
  double s = std::sin(angle), c = std::cos(angle);
  // Example: angle π/2 gives a=0, b=1, c=-1, d=0, so (1, 0) maps to (0, 1) up to rounding; with y
  // growing down, that is a clockwise quarter turn.
  return {c, s, -s, c, 0, 0};
}

AffineTransform AffineTransform::MakeScale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }

AffineTransform AffineTransform::MakeTranslation(double tx, double ty) {
  return {1, 0, 0, 1, tx, ty};
}

AffineTransform AffineTransform::concat(const AffineTransform& n) const {
  // Row-vector product this × n. Example: MakeTranslation(5, 0).concat(MakeScale(2, 2)) has tx =
  // 5·2 = 10, because the translation is applied first and then scaled.
  return {a * n.a + b * n.c, a * n.b + b * n.d,          c * n.a + d * n.c,
          c * n.b + d * n.d, tx * n.a + ty * n.c + n.tx, tx * n.b + ty * n.d + n.ty};
}

std::optional<AffineTransform> AffineTransform::inverted() const {
  double det = a * d - b * c;
  // A zero determinant means the plane collapses onto a line or a point; a non-finite one comes
  // from infinite or NaN entries.
  if (det == 0 || !std::isfinite(det)) return std::nullopt;
  AffineTransform r{d / det, -b / det, -c / det, a / det, 0, 0};
  // The inverse translation is the negated translation pushed through the inverse linear part.
  // Example: MakeTranslation(3, 4) inverts to tx = -3, ty = -4.
  r.tx = -(tx * r.a + ty * r.c);
  r.ty = -(tx * r.b + ty * r.d);
  return r;
}

double AffineTransform::rotationAngle() const { return std::atan2(b, a); }
double AffineTransform::scaleX() const { return std::hypot(a, b); }
double AffineTransform::scaleY() const {
  // Keeps the sign of a mirrored y axis.
  double det = a * d - b * c;
  double sx = scaleX();
  // For a rotation combined with scale (sx, sy), det = sx·sy, so det/sx yields sy with its sign;
  // MakeScale(2, -3) gives 6 / 2 read as -6 / 2 = -3. When sx is 0, det is 0 as well, and the
  // unsigned length of the second row is used instead.
  return sx == 0 ? std::hypot(c, d) : det / sx;
}

Transform3D Transform3D::MakeScale(double sx, double sy, double sz) {
  Transform3D t;
  t.m[0][0] = sx;
  t.m[1][1] = sy;
  t.m[2][2] = sz;
  return t;
}

Transform3D Transform3D::MakeTranslation(double tx, double ty, double tz) {
  Transform3D t;
  t.m[3][0] = tx;
  t.m[3][1] = ty;
  t.m[3][2] = tz;
  return t;
}

Transform3D Transform3D::MakeRotation(double angle, double x, double y, double z) {
  double len = std::sqrt(x * x + y * y + z * z);
  // An axis of zero length has no direction to normalise, so the rotation is treated as identity.
  if (len == 0) return Identity();
  x /= len;
  y /= len;
  z /= len;
  double s = std::sin(angle), c = std::cos(angle), k = 1 - c;
  Transform3D t;
  // Row-vector form of the axis-angle rotation, so that a rotation about z
  // agrees with AffineTransform::MakeRotation.
  t.m[0] = {x * x * k + c, x * y * k + z * s, x * z * k - y * s, 0};
  // With axis (0, 0, 1), rows 0 and 1 reduce to {c, s} and {-s, c}, the same entries MakeRotation
  // writes for the plane.
  t.m[1] = {y * x * k - z * s, y * y * k + c, y * z * k + x * s, 0};
  t.m[2] = {z * x * k + y * s, z * y * k - x * s, z * z * k + c, 0};
  return t;
}

Transform3D Transform3D::MakeAffineTransform(const AffineTransform& a) {
  Transform3D t;
  t.m[0][0] = a.a;
  t.m[0][1] = a.b;
  t.m[1][0] = a.c;
  t.m[1][1] = a.d;
  t.m[3][0] = a.tx;
  t.m[3][1] = a.ty;
  return t;
}

Transform3D Transform3D::concat(const Transform3D& n) const {
  Transform3D r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double sum = 0;
      // r = this × n, so in row-vector form this transform is applied before n.
      for (int k = 0; k < 4; ++k) sum += m[i][k] * n.m[k][j];
      r.m[i][j] = sum;
    }
  return r;
}

bool Transform3D::isAffine() const {
  // Entries m[0..1][0..1] and m[3][0..1] may hold any value; every entry that mixes in z or the
  // homogeneous coordinate must match the identity.
  return m[0][2] == 0 && m[0][3] == 0 && m[1][2] == 0 && m[1][3] == 0 && m[2][0] == 0 &&
         m[2][1] == 0 && m[2][2] == 1 && m[2][3] == 0 && m[3][2] == 0 && m[3][3] == 1;
}

AffineTransform Transform3D::affine() const {
  return {m[0][0], m[0][1], m[1][0], m[1][1], m[3][0], m[3][1]};
}

Rect ApplyAffineTransformToRect(const AffineTransform& t, const Rect& r) {
  // All four corners are transformed because a rotation or shear can make any of them the extreme;
  // minX/maxX already order rectangles with a negative size.
  Point corners[4] = {t.apply({r.minX(), r.minY()}), t.apply({r.maxX(), r.minY()}),
                      t.apply({r.minX(), r.maxY()}), t.apply({r.maxX(), r.maxY()})};
  double x0 = corners[0].x, x1 = x0, y0 = corners[0].y, y1 = y0;
  for (const Point& p : corners) {
    x0 = std::min(x0, p.x);
    x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y);
    y1 = std::max(y1, p.y);
  }
  // The result always has a non-negative size. Example: Rect(0, 0, 10, 20) turned by π/2 has
  // corners at x -20..0 and y 0..10, giving Rect(-20, 0, 20, 10).
  return Rect(x0, y0, x1 - x0, y1 - y0);
}

Value ToValue(Point p) { return Array{p.x, p.y}; }
Value ToValue(Size s) { return Array{s.width, s.height}; }
// The raw origin and size are written, so a negative size appears as stored rather than
// normalised.
Value ToValue(const Rect& r) { return Array{r.origin.x, r.origin.y, r.size.width, r.size.height}; }
Value ToValue(const AffineTransform& t) {
  return Dictionary{{"rotation", t.rotationAngle()},
                    {"scaleX", t.scaleX()},
                    {"scaleY", t.scaleY()},
                    {"tx", t.tx},
                    {"ty", t.ty}};
}

}  // namespace platform
