// A path of lines, curves and arcs in points, filled or stroked by a Context.
// A plain value recorded as a list of segments.
#pragma once

#include <vector>

#include "platform/graphics/Geometry.h"

namespace platform::graphics {

class Path {
public:
    enum class Op { Move, Line, Curve, Arc, Close };
    struct Segment {
        Op op;
        double v[6];
    };

    static Path rect(const Rect& r);
    // Corners of `radius` (capped at half the shorter side).
    static Path roundedRect(const Rect& r, double radius);
    static Path ellipse(const Rect& r);

    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point c1, Point c2, Point p);
    // Clockwise in screen coordinates from angle a0 to a1 (radians).
    void arc(Point center, double radius, double a0, double a1);
    void close();

    const std::vector<Segment>& segments() const { return segments_; }
    bool isEmpty() const { return segments_.empty(); }

private:
    std::vector<Segment> segments_;
};

}  // namespace platform::graphics
