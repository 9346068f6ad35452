/*
 * Scales the unit start and end points by the size of the bounds: in a 200 by 100 layer, (0.5, 1)
 * becomes (100, 100).
 */
#include "platform/uikit/GradientLayer.h"

namespace platform::uikit {

using graphics::Rect;

void GradientLayer::drawInContext(graphics::Context& context) {
    Rect b = bounds();
    context.save();
    context.clipToRect(b);
    context.drawLinearGradient(colors_, locations_,
                               {b.size.width * startPoint().x, b.size.height * startPoint().y},
                               {b.size.width * endPoint().x, b.size.height * endPoint().y});
    context.restore();
}

}  // namespace platform::uikit
