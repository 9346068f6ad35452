#include "ui/chat/UIView+QuartzShapes.h"

#include <cmath>

#include "platform/graphics/Context.h"

namespace {

using platform::graphics::Context;

void fillAndStroke(const CVXShapePath& path) {
    if (Context* context = platform::graphics::currentContext()) {
        context->fill(path);
        context->stroke(path);
    }
}

void strokeOnly(const CVXShapePath& path) {
    if (Context* context = platform::graphics::currentContext()) {
        context->stroke(path);
    }
}

CVXShapePath openLine(const std::vector<CGPoint>& points) {
    CVXShapePath path;
    if (points.empty()) {
        return path;
    }
    path.moveTo(points.front());
    for (size_t i = 1; i < points.size(); ++i) {
        path.lineTo(points[i]);
    }
    return path;
}

// A corner of an outline and how round it is (0: a sharp point).
struct Corner {
    CGPoint at;
    double radius;
};

// The point `distance` from `from` on the way to `to`.
CGPoint towards(CGPoint from, CGPoint to, double distance) {
    const double dx = to.x - from.x, dy = to.y - from.y;
    const double length = std::hypot(dx, dy);
    if (length == 0) {
        return from;
    }
    return {from.x + dx / length * distance, from.y + dy / length * distance};
}

// A closed outline through its corners in order: each rounded corner is an
// edge to where its rounding starts, then the tangent arc through it towards
// the next corner. It starts where the last corner's rounding ends; lines
// that would go nowhere (or back to the start, which the close draws) are
// left out, so without radii it is the bare polygon.
CVXShapePath outlineThrough(const std::vector<Corner>& corners) {
    CVXShapePath path;
    const size_t n = corners.size();
    const Corner& last = corners.back();
    const CGPoint start =
        last.radius > 0 ? towards(last.at, corners.front().at, last.radius) : last.at;
    path.moveTo(start);
    auto same = [](CGPoint a, CGPoint b) { return a.x == b.x && a.y == b.y; };
    for (size_t i = 0; i < n; ++i) {
        const Corner& c = corners[i];
        const CGPoint edgeEnd =
            c.radius > 0 ? towards(c.at, corners[(i + n - 1) % n].at, c.radius) : c.at;
        const auto here = path.currentPoint();
        if (!(here && same(*here, edgeEnd)) && !(i + 1 == n && same(edgeEnd, start))) {
            path.lineTo(edgeEnd);
        }
        if (c.radius > 0) {
            path.arcTo(c.at, corners[(i + 1) % n].at, c.radius);
        }
    }
    path.close();
    return path;
}

}  // namespace

CVXShapePath pathwithFrame(CGRect frame, float radius) {
    const double x = frame.minX(), y = frame.minY(), right = frame.maxX(), bottom = frame.maxY();
    const double r = radius;
    return outlineThrough({{{right, y}, r}, {{right, bottom}, r}, {{x, bottom}, r}, {{x, y}, r}});
}

CVXShapePath rightTailpathwithFrame(CGRect frame, float radius) {
    const double x = frame.minX(), y = frame.minY(), right = frame.maxX(), bottom = frame.maxY();
    const double r = radius;
    // The last r points of the width hold the tail: the body's bottom right
    // corner sweeps out to its tip at the frame's bottom right corner.
    const double body = right - r;
    return outlineThrough(
        {{{body, y}, r}, {{body, bottom}, r}, {{right, bottom}, 0}, {{x, bottom}, r}, {{x, y}, r}});
}

CVXShapePath leftTailpathwithFrame(CGRect frame, float radius) {
    const double x = frame.minX(), y = frame.minY(), right = frame.maxX(), bottom = frame.maxY();
    const double r = radius;
    // The first r points of the width hold the tail: its tip at the frame's
    // bottom left corner, then a concave quarter circle up into the body.
    const double body = x + r;
    return outlineThrough({{{right, y}, r},
                           {{right, bottom}, r},
                           {{x, bottom}, 0},
                           {{body, bottom}, r},
                           {{body, y}, r}});
}

CVXShapePath pathwithFrame(const UIView&, CGRect frame, float radius) {
    return pathwithFrame(frame, radius);
}

CVXShapePath rightTailpathwithFrame(const UIView&, CGRect frame, float radius) {
    return rightTailpathwithFrame(frame, radius);
}

CVXShapePath leftTailpathwithFrame(const UIView&, CGRect frame, float radius) {
    return leftTailpathwithFrame(frame, radius);
}

void drawRectangle(CGRect rect) {
    fillAndStroke(pathwithFrame(rect, 0));
}

void drawRectangle(CGRect rect, float radius) {
    fillAndStroke(pathwithFrame(rect, radius));
}

void drawRightTailRectangle(CGRect rect, float radius) {
    fillAndStroke(rightTailpathwithFrame(rect, radius));
}

void drawLeftTailRectangle(CGRect rect, float radius) {
    fillAndStroke(leftTailpathwithFrame(rect, radius));
}

void drawPolygon(const std::vector<CGPoint>& points) {
    if (!points.empty()) {
        fillAndStroke(openLine(points));
    }
}

void drawLines(const std::vector<CGPoint>& points) {
    if (!points.empty()) {
        strokeOnly(openLine(points));
    }
}

void drawLineFrom(CGPoint from, CGPoint to) {
    strokeOnly(openLine({from, to}));
}

void drawCurveFrom(CGPoint from, CGPoint to, CGPoint controlPoint1, CGPoint controlPoint2) {
    CVXShapePath path;
    path.moveTo(from);
    path.curveTo(controlPoint1, controlPoint2, to);
    strokeOnly(path);
}

void drawArcFromCenter(CGPoint center, float radius, float startAngle, float endAngle,
                       bool clockwise) {
    CVXShapePath path;
    path.arc(center, radius, startAngle, endAngle, clockwise);
    strokeOnly(path);
}

void drawSectorFromCenter(CGPoint center, float radius, float startAngle, float endAngle,
                          bool clockwise) {
    CVXShapePath path;
    path.moveTo(center);
    path.arc(center, radius, startAngle, endAngle, clockwise);
    path.close();
    fillAndStroke(path);
}

void drawCircleWithCenter(CGPoint center, float radius) {
    constexpr double kTop = -1.5707963;
    CVXShapePath path;
    path.arc(center, radius, kTop, kTop + 2 * 3.14159265358979323846, true);
    path.close();
    fillAndStroke(path);
}
