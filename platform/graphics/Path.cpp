/*
 * Records shapes as a flat list of segments; the ready-made rectangle, rounded rectangle and
 * ellipse are built from the same calls that callers use. Drawing calls append a segment and keep
 * two points up to date: the current point, from which arcTo works out its tangents, and the start
 * of the subpath, to which close returns.
 */
#include "platform/graphics/Path.h"

#include <algorithm>
#include <cmath>

namespace platform::graphics {

Path Path::rect(const Rect& r) {
    Path p;
    p.moveTo({r.minX(), r.minY()});
    p.lineTo({r.maxX(), r.minY()});
    p.lineTo({r.maxX(), r.maxY()});
    p.lineTo({r.minX(), r.maxY()});
    p.close();
    return p;
}

Path Path::roundedRect(const Rect& r, double radius) {
    // A 100 by 40 rectangle with radius 30 gets 20; a negative radius becomes 0 and gives a plain
    // rectangle.
    double rad = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    if (rad <= 0) {
        return rect(r);
    }
    Path p;
    // Only the corners are recorded; each side is the gap between one arc's end and the next one's
    // start.
    p.arc({r.maxX() - rad, r.minY() + rad}, rad, -M_PI / 2, 0);
    p.arc({r.maxX() - rad, r.maxY() - rad}, rad, 0, M_PI / 2);
    p.arc({r.minX() + rad, r.maxY() - rad}, rad, M_PI / 2, M_PI);
    p.arc({r.minX() + rad, r.minY() + rad}, rad, M_PI, 3 * M_PI / 2);
    p.close();
    return p;
}

Path Path::ellipse(const Rect& r) {
    // Four Bézier quarters (kappa approximation of a circle).
    const double k = 0.5522847498;
    double cx = r.midX(), cy = r.midY(), rx = r.width() / 2, ry = r.height() / 2;
    Path p;
    p.moveTo({cx + rx, cy});
    p.curveTo({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
    p.curveTo({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
    p.curveTo({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
    p.curveTo({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
    p.close();
    return p;
}

void Path::moveTo(Point p) {
    segments_.push_back({Op::Move, {p.x, p.y, 0, 0, 0, 0}});
    current_ = p;
    subpathStart_ = p;
}

void Path::lineTo(Point p) {
    segments_.push_back({Op::Line, {p.x, p.y, 0, 0, 0, 0}});
    // With no current point the line's end starts the subpath, so a later close returns there.
    if (!current_) {
        subpathStart_ = p;
    }
    current_ = p;
}

void Path::curveTo(Point c1, Point c2, Point p) {
    segments_.push_back({Op::Curve, {c1.x, c1.y, c2.x, c2.y, p.x, p.y}});
    if (!current_) {
        subpathStart_ = c1;
    }
    current_ = p;
}

void Path::arc(Point center, double radius, double a0, double a1, bool clockwise) {
    // The last number is 1 for an anticlockwise arc and 0 for a clockwise one.
    segments_.push_back({Op::Arc, {center.x, center.y, radius, a0, a1, clockwise ? 0.0 : 1.0}});
    Point start{center.x + radius * std::cos(a0), center.y + radius * std::sin(a0)};
    if (!current_) {
        subpathStart_ = start;
    }
    current_ = Point{center.x + radius * std::cos(a1), center.y + radius * std::sin(a1)};
}

void Path::arcTo(Point corner, Point towards, double radius) {
    if (!current_) {
        moveTo(corner);
        return;
    }
    const Point from = *current_;
    const double ax = from.x - corner.x, ay = from.y - corner.y;
    const double bx = towards.x - corner.x, by = towards.y - corner.y;
    const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    // Turning from the incoming line to the outgoing one; 0 when they are one line.
    const double turn =
        (corner.x - from.x) * (towards.y - corner.y) - (corner.y - from.y) * (towards.x - corner.x);
    // Scaled by both lengths, the test is on the sine of the angle, so it works alike for tiny and
    // huge paths. It also keeps the divisions below from dividing by zero.
    if (radius <= 0 || la <= 0 || lb <= 0 || std::abs(turn) <= 1e-12 * la * lb) {
        lineTo(corner);
        return;
    }
    // From (0,0) with corner (10,0), towards (10,10) and radius 2: the half angle is 45 degrees,
    // `along` is 2, the tangent points are (8,0) and (10,2), and the centre is (8,2).
    const double ux = ax / la, uy = ay / la, vx = bx / lb, vy = by / lb;
    // Rounding can push the product just past 1, where acos gives no number.
    const double cosine = std::clamp(ux * vx + uy * vy, -1.0, 1.0);
    const double half = std::acos(cosine) / 2;
    const double along = radius / std::tan(half);
    const Point t1{corner.x + ux * along, corner.y + uy * along};
    const Point t2{corner.x + vx * along, corner.y + vy * along};
    const double bisectorX = ux + vx, bisectorY = uy + vy;
    const double bisector = std::hypot(bisectorX, bisectorY);
    const double toCenter = radius / std::sin(half);
    const Point center{corner.x + bisectorX / bisector * toCenter,
                       corner.y + bisectorY / bisector * toCenter};
    lineTo(t1);
    // With y growing downwards a positive turn bends clockwise on the screen.
    arc(center, radius, std::atan2(t1.y - center.y, t1.x - center.x),
        std::atan2(t2.y - center.y, t2.x - center.x), turn > 0);
    // Replaces the end that arc worked out from an angle, which may be off by rounding.
    current_ = t2;
}

void Path::close() {
    segments_.push_back({Op::Close, {0, 0, 0, 0, 0, 0}});
    current_ = subpathStart_;
}

bool operator==(const Path& a, const Path& b) {
    // Given both ends, lists of different lengths compare unequal. All six numbers count, so
    // unused ones are stored as 0.
    return std::equal(a.segments_.begin(), a.segments_.end(), b.segments_.begin(),
                      b.segments_.end(), [](const Path::Segment& x, const Path::Segment& y) {
                          return x.op == y.op &&
                                 std::equal(std::begin(x.v), std::end(x.v), std::begin(y.v));
                      });
}

}  // namespace platform::graphics
