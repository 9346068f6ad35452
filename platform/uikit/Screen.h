// The phone-sized screen the tree is laid out on: bounds in points and the
// scale (pixels per point). 320 × 568 at scale 2 unless a host or test sets
// another (375 × 667, 320 × 480). Main queue only.
#pragma once

#include "platform/graphics/Geometry.h"

namespace platform::uikit {

class Screen {
public:
    static Screen& mainScreen();
    graphics::Rect bounds() const { return {{0, 0}, size_}; }
    double scale() const { return scale_; }
    void setSize(graphics::Size size, double scale);

private:
    graphics::Size size_{320, 568};
    double scale_ = 2;
};

}  // namespace platform::uikit
