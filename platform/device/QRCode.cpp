#include "platform/device/QRCode.h"

#include <algorithm>
#include <cmath>

#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>
#include <ZXing/ReadBarcode.h>

#include "platform/device/Camera.h"
#include "platform/dispatch/Queue.h"

namespace platform::device {

namespace {

// Luminance samples of a region of the bitmap.
std::optional<std::string> decodeRegion(const image::Image& b, graphics::Rect px) {
    int x0 = std::clamp(static_cast<int>(px.minX()), 0, b.width());
    int y0 = std::clamp(static_cast<int>(px.minY()), 0, b.height());
    int x1 = std::clamp(static_cast<int>(std::ceil(px.maxX())), x0, b.width());
    int y1 = std::clamp(static_cast<int>(std::ceil(px.maxY())), y0, b.height());
    int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0) {
        return std::nullopt;
    }
    auto rgba = b.rgbaData();
    std::vector<uint8_t> lum(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            size_t i = (static_cast<size_t>(y + y0) * static_cast<size_t>(b.width()) +
                        static_cast<size_t>(x + x0)) *
                       4;
            // Transparent pixels read as white paper.
            double a = rgba[i + 3] / 255.0;
            double l = 0.299 * rgba[i] + 0.587 * rgba[i + 1] + 0.114 * rgba[i + 2];
            lum[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] =
                static_cast<uint8_t>(std::lround(l * a + 255 * (1 - a)));
        }
    }
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    auto result = ZXing::ReadBarcode({lum.data(), w, h, ZXing::ImageFormat::Lum}, hints);
    if (!result.isValid()) {
        return std::nullopt;
    }
    return result.text();
}

}  // namespace

std::optional<std::string> decodeQRCode(const graphics::Image& image) {
    const auto& b = image.bitmap();
    if (!b) {
        return std::nullopt;
    }
    return decodeRegion(*b, {0, 0, double(b->width()), double(b->height())});
}

std::shared_ptr<graphics::Image> encodeQRCode(const std::string& text, int pixelSize) {
    if (text.empty() || pixelSize <= 0) {
        return nullptr;
    }
    try {
        ZXing::MultiFormatWriter writer(ZXing::BarcodeFormat::QRCode);
        writer.setEncoding(ZXing::CharacterSet::UTF8).setMargin(1);
        auto matrix = writer.encode(text, pixelSize, pixelSize);
        int w = matrix.width(), h = matrix.height();
        image::Image::Bytes rgba;
        rgba.reserve(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                uint8_t v = matrix.get(x, y) ? 0 : 255;
                rgba.insert(rgba.end(), {v, v, v, 255});
            }
        }
        auto bitmap = image::Image::fromRGBA(w, h, rgba);
        if (bitmap && (w != pixelSize || h != pixelSize)) {
            bitmap = bitmap->scaledToSize(pixelSize, pixelSize);
        }
        return graphics::Image::withBitmap(bitmap, 1);
    } catch (const std::exception&) {
        // Too long a text for any QR code.
        return nullptr;
    }
}

void QRScanner::setDelegate(std::weak_ptr<QRScannerDelegate> delegate) {
    delegate_ = std::move(delegate);
}

bool QRScanner::feedFrame(const graphics::Image& frame) {
    if (!isScanning() || !frame.bitmap()) {
        return false;
    }
    const auto& b = *frame.bitmap();
    graphics::Rect region{0, 0, double(b.width()), double(b.height())};
    if (!scanRect_.isEmpty()) {
        double s = frame.scale();
        region = region.intersection({scanRect_.minX() * s, scanRect_.minY() * s,
                                      scanRect_.width() * s, scanRect_.height() * s});
    }
    auto text = decodeRegion(b, region);
    if (!text) {
        return false;
    }
    std::weak_ptr<QRScanner> weak = weak_from_this();
    dispatch::mainQueue()->async([weak, text = *text] {
        auto self = weak.lock();
        auto d = self ? self->delegate_.lock() : nullptr;
        if (d) {
            d->scannerDidDecode(*self, text);
        }
    });
    return true;
}

bool QRScanner::scanCameraFrame() {
    auto still = Camera::captureStillImage();
    return still && feedFrame(*still);
}

}  // namespace platform::device
