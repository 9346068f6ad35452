/*
 * Feeds a scanner's stills into a layer and draws them. The scanner's frame observer puts each
 * latest still into the layer's contents, which drawInContext() scales to fit and centres. Layer
 * and observer refer to each other's owner weakly, so neither object keeps the other alive.
 */
#include "platform/uikit/CapturePreviewLayer.h"

#include <algorithm>

namespace platform::uikit {

std::shared_ptr<CapturePreviewLayer> CapturePreviewLayer::layerWithScanner(
    const std::shared_ptr<device::QRScanner>& scanner) {
    auto layer = std::make_shared<CapturePreviewLayer>();
    layer->scanner_ = scanner;
    layer->setBackgroundColor(graphics::Color::blackColor());
    layer->setMasksToBounds(true);
    if (scanner) {
        // A strong capture would let the scanner's observer keep the layer alive; once the layer
        // has gone, the observer does nothing.
        std::weak_ptr<CapturePreviewLayer> weak = layer;
        scanner->setFrameObserver([weak] {
            auto self = weak.lock();
            auto source = self ? self->scanner_.lock() : nullptr;
            if (source) {
                self->setContents(source->latestFrame());
            }
        });
    }
    return layer;
}

void CapturePreviewLayer::drawInContext(graphics::Context& context) {
    const auto& still = contents();
    if (!still) {
        return;
    }
    graphics::Size size = still->size();
    graphics::Rect b = bounds();
    if (size.width <= 0 || size.height <= 0 || b.isEmpty()) {
        return;
    }
    // The whole still, centred (aspect fit), as the scanner maps its rectangle.
    double scale = std::min(b.size.width / size.width, b.size.height / size.height);
    // A 640 by 480 still in bounds of 320 by 480 gives scale min(0.5, 1) = 0.5, so 320 by 240 is
    // drawn 120 from the top.
    graphics::Size shown{size.width * scale, size.height * scale};
    context.save();
    context.clipToRect(b);
    context.drawImage(*still, {(b.size.width - shown.width) / 2, (b.size.height - shown.height) / 2,
                               shown.width, shown.height});
    context.restore();
}

}  // namespace platform::uikit
