// A 2-D affine transform [a b c d tx ty] mapping (x, y) to
// (a x + c y + tx, b x + d y + ty), as views and contexts use it. Plain value.
#pragma once

#include <cmath>

#include "platform/graphics/Geometry.h"

namespace platform::graphics {

struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // Exact for multiples of a quarter turn, so a view turned by ±π/2 keeps
    // whole-number frames.
    static AffineTransform rotation(double angle) {
        double s = std::sin(angle), co = std::cos(angle);
        auto snap = [](double v) { return std::abs(v) < 1e-12 ? 0.0 : v; };
        return {snap(co), snap(s), snap(-s), snap(co), 0, 0};
    }

    bool isIdentity() const { return *this == AffineTransform{}; }
    // This transform, then `t`.
    AffineTransform concat(const AffineTransform& t) const {
        return {a * t.a + b * t.c, a * t.b + b * t.d,          c * t.a + d * t.c,
                c * t.b + d * t.d, tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
    }
    AffineTransform translated(double x, double y) const { return translation(x, y).concat(*this); }
    AffineTransform scaled(double sx, double sy) const { return scale(sx, sy).concat(*this); }
    AffineTransform rotated(double angle) const { return rotation(angle).concat(*this); }
    // The identity when the transform cannot be inverted.
    AffineTransform inverted() const {
        double det = a * d - b * c;
        if (std::abs(det) < 1e-15) {
            return {};
        }
        return {
            d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    Size apply(Size s) const { return {a * s.width + c * s.height, b * s.width + d * s.height}; }
    // The bounding box of the transformed rectangle.
    Rect apply(const Rect& r) const {
        return Rect::boundingBox(
            {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
             apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})});
    }
    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

}  // namespace platform::graphics
