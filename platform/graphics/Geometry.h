// Points, sizes, rectangles and edge insets in points (double precision), the
// values every view and drawing call is measured in. Plain values; any thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace platform::graphics {

// Value types for layout and hit testing, with the rectangle arithmetic built on them. A rectangle
// keeps its origin and size as given, and a size may be negative. The edge accessors put the edges
// in order, and containment, overlap and union work from those, while insets and offsets change
// the stored values directly.
struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

inline double distanceBetween(Point a, Point b) {
    // hypot avoids the overflow that squaring large differences could cause; (0, 0) to (3, 4)
    // gives 5.
    return std::hypot(a.x - b.x, a.y - b.y);
}

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(Point o, Size s) : origin(o), size(s) {}
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}

    // With x 10 and width -4, minX is 6, maxX is 10 and width() is 4.
    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    double width() const { return std::abs(size.width); }
    double height() const { return std::abs(size.height); }
    // Goes by the signed size, so a negative width or height counts as empty.
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }

    // Half-open, as hit testing needs: the right and bottom edges are outside.
    bool contains(Point p) const {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    // Edges are inclusive here, unlike for a point: a rectangle contains itself.
    bool contains(const Rect& r) const {
        return r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
    }
    // Strict comparisons: rectangles that only share an edge do not intersect, nor does an empty
    // one with anything.
    bool intersects(const Rect& r) const {
        return !isEmpty() && !r.isEmpty() && r.minX() < maxX() && r.maxX() > minX() &&
               r.minY() < maxY() && r.maxY() > minY();
    }
    // Empty (all zero) when the rectangles do not overlap.
    Rect intersection(const Rect& r) const {
        if (!intersects(r)) {
            return {};
        }
        // For {0, 0, 10, 10} and {6, 4, 10, 10} the result is {6, 4, 4, 6}.
        double x0 = std::max(minX(), r.minX()), y0 = std::max(minY(), r.minY());
        double x1 = std::min(maxX(), r.maxX()), y1 = std::min(maxY(), r.maxY());
        return {x0, y0, x1 - x0, y1 - y0};
    }
    // An empty side is ignored, so a union can be gathered starting from a default Rect without
    // pulling in the point (0, 0). When both are empty, r is returned.
    Rect united(const Rect& r) const {
        if (isEmpty()) {
            return r;
        }
        if (r.isEmpty()) {
            return *this;
        }
        double x0 = std::min(minX(), r.minX()), y0 = std::min(minY(), r.minY());
        double x1 = std::max(maxX(), r.maxX()), y1 = std::max(maxY(), r.maxY());
        return {x0, y0, x1 - x0, y1 - y0};
    }
    // Negative values grow the rectangle. Nothing is clamped: a width of 10 inset by 6 becomes -2,
    // which isEmpty reports.
    Rect insetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
    }
    Rect insetBy(const EdgeInsets& in) const {
        return {origin.x + in.left, origin.y + in.top, size.width - in.left - in.right,
                size.height - in.top - in.bottom};
    }
    Rect offsetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width, size.height};
    }
    // The smallest rectangle holding every point (corners of a turned rectangle).
    static Rect boundingBox(std::initializer_list<Point> points) {
        // The first point seeds the bounds, so the list must hold at least one; seeding with zeros
        // would draw the origin into the box.
        const Point& f = *points.begin();
        double x0 = f.x, x1 = f.x, y0 = f.y, y1 = f.y;
        for (const auto& q : points) {
            x0 = std::min(x0, q.x);
            x1 = std::max(x1, q.x);
            y0 = std::min(y0, q.y);
            y1 = std::max(y1, q.y);
        }
        return {x0, y0, x1 - x0, y1 - y0};
    }
    // Compares stored values exactly: {0, 0, 4, 4} and {4, 4, -4, -4} have the same edges but are
    // not equal.
    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace platform::graphics
