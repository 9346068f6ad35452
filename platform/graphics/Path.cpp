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
    double rad = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    if (rad <= 0) {
        return rect(r);
    }
    Path p;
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
}

void Path::lineTo(Point p) {
    segments_.push_back({Op::Line, {p.x, p.y, 0, 0, 0, 0}});
}

void Path::curveTo(Point c1, Point c2, Point p) {
    segments_.push_back({Op::Curve, {c1.x, c1.y, c2.x, c2.y, p.x, p.y}});
}

void Path::arc(Point center, double radius, double a0, double a1) {
    segments_.push_back({Op::Arc, {center.x, center.y, radius, a0, a1, 0}});
}

void Path::close() {
    segments_.push_back({Op::Close, {0, 0, 0, 0, 0, 0}});
}

}  // namespace platform::graphics
