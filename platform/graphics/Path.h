// A path of lines, curves and arcs in points, filled or stroked by a Context.
// A plain value recorded as a list of segments.
#pragma once

#include <optional>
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
    // From angle a0 to a1 (radians), clockwise or not as seen on the
    // screen (y grows downwards): angles grow clockwise there.
    void arc(Point center, double radius, double a0, double a1, bool clockwise = true);
    // The arc of `radius` tangent to the line from the current point to
    // `corner` and to the line from `corner` to `towards`, after a line to
    // its first tangent point; it ends at its second tangent point. Points
    // on one line, a corner on either end or a radius of 0 or less give a
    // line to the corner; without a current point it starts at the corner.
    void arcTo(Point corner, Point towards, double radius);
    void close();

    const std::vector<Segment>& segments() const { return segments_; }
    bool isEmpty() const { return segments_.empty(); }
    // Where the next segment starts; nothing before the first move.
    std::optional<Point> currentPoint() const { return current_; }

    // Element by element: the same operations with the same numbers.
    friend bool operator==(const Path& a, const Path& b);

private:
    std::vector<Segment> segments_;
    std::optional<Point> current_;
    Point subpathStart_;
};

}  // namespace platform::graphics
