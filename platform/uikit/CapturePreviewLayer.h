// The camera picture behind a live scanner: a layer showing the scanner's
// latest still whole, centred in the layer's bounds (aspect fit) on black,
// as the scanner maps its scan rectangle. Main queue only; the scanner is held weakly.
#pragma once

#include <memory>

#include "platform/device/QRCode.h"
#include "platform/uikit/Layer.h"

namespace platform::uikit {

class CapturePreviewLayer : public Layer {
public:
    // Shows the scanner's stills from now on (the scanner's frame observer).
    static std::shared_ptr<CapturePreviewLayer> layerWithScanner(
        const std::shared_ptr<device::QRScanner>& scanner);

    void drawInContext(graphics::Context& context) override;

private:
    std::weak_ptr<device::QRScanner> scanner_;
};

}  // namespace platform::uikit
