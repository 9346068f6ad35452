// A layer filled with a linear gradient: colours at locations (0 to 1) from a
// start point to an end point in unit coordinates of the layer's bounds.
#pragma once

#include <vector>

#include "platform/uikit/Layer.h"

namespace platform::uikit {

class GradientLayer : public Layer {
public:
    static std::shared_ptr<GradientLayer> layer() { return std::make_shared<GradientLayer>(); }

    const std::vector<graphics::Color>& colors() const { return colors_; }
    void setColors(std::vector<graphics::Color> c) { colors_ = std::move(c); }
    const std::vector<double>& locations() const { return locations_; }
    void setLocations(std::vector<double> l) { locations_ = std::move(l); }
    graphics::Point startPoint() const { return start_; }
    void setStartPoint(graphics::Point p) { start_ = p; }
    graphics::Point endPoint() const { return end_; }
    void setEndPoint(graphics::Point p) { end_ = p; }

    void drawInContext(graphics::Context& context) override;

private:
    std::vector<graphics::Color> colors_;
    std::vector<double> locations_;
    graphics::Point start_{0.5, 0};
    graphics::Point end_{0.5, 1};
};

}  // namespace platform::uikit
