#include "ui/chat/UIView+QuartzShapes.h"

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

}  // namespace

CVXShapePath pathwithFrame(CGRect frame, float radius) {
    const double x = frame.minX(), y = frame.minY(), right = frame.maxX(), bottom = frame.maxY();
    const double r = radius;
    CVXShapePath path;
    if (r <= 0) {
        path.moveTo({x, y});
        path.lineTo({right, y});
        path.lineTo({right, bottom});
        path.lineTo({x, bottom});
    } else {
        path.moveTo({x + r, y});
        path.lineTo({right - r, y});
        path.arcTo({right, y}, {right, y + r}, r);
        path.lineTo({right, bottom - r});
        path.arcTo({right, bottom}, {right - r, bottom}, r);
        path.lineTo({x + r, bottom});
        path.arcTo({x, bottom}, {x, bottom - r}, r);
        path.lineTo({x, y + r});
        path.arcTo({x, y}, {x + r, y}, r);
    }
    path.close();
    return path;
}

CVXShapePath rightTailpathwithFrame(CGRect frame, float radius) {
    const double x = frame.minX(), y = frame.minY(), right = frame.maxX(), bottom = frame.maxY();
    const double r = radius;
    // The last r points of the width hold the tail.
    const double body = right - r;
    CVXShapePath path;
    if (r <= 0) {
        path.moveTo({x, y});
        path.lineTo({body, y});
        path.lineTo({body, bottom});
        path.lineTo({x, bottom});
    } else {
        path.moveTo({x + r, y});
        path.lineTo({right - 2 * r, y});
        path.arcTo({body, y}, {body, y + r}, r);
        path.lineTo({body, bottom - r});
        // Sweeps out to the tail's tip at the frame's bottom right corner.
        path.arcTo({body, bottom}, {right, bottom}, r);
        path.lineTo({x + r, bottom});
        path.arcTo({x, bottom}, {x, bottom - r}, r);
        path.lineTo({x, y + r});
        path.arcTo({x, y}, {x + r, y}, r);
    }
    path.close();
    return path;
}

CVXShapePath leftTailpathwithFrame(CGRect frame, float radius) {
    const double x = frame.minX(), y = frame.minY(), right = frame.maxX(), bottom = frame.maxY();
    const double r = radius;
    // The first r points of the width hold the tail.
    const double body = x + r;
    CVXShapePath path;
    if (r <= 0) {
        path.moveTo({body, y});
        path.lineTo({right, y});
        path.lineTo({right, bottom});
        path.lineTo({body, bottom});
    } else {
        path.moveTo({x + 2 * r, y});
        path.lineTo({right - r, y});
        path.arcTo({right, y}, {right, y + r}, r);
        path.lineTo({right, bottom - r});
        path.arcTo({right, bottom}, {right - r, bottom}, r);
        // The tail's tip at the frame's bottom left corner, then a concave
        // quarter circle up into the body's left edge.
        path.lineTo({x, bottom});
        path.arcTo({body, bottom}, {body, bottom - r}, r);
        path.lineTo({body, y + r});
        path.arcTo({body, y}, {x + 2 * r, y}, r);
    }
    path.close();
    return path;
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
