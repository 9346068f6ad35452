/*
 * Reads QR codes from pixels, draws them from text and runs the live scanner. A frame's scan
 * rectangle becomes a pixel region, the region becomes luminance, and the barcode module reads
 * text from that. Camera frames start at a timer tick on the main queue, are decoded on the global
 * queue and come back to the main queue; fed frames are decoded on the caller's thread. Both end
 * in p_seen, which decides whether the delegate is told. Scanner state is used on the main queue,
 * apart from the latest frame, which has its own mutex, and the atomic frame count.
 */
#include "platform/device/QRCode.h"

#include <algorithm>
#include <cmath>

#include "platform/device/Camera.h"
#include "platform/device/QRCodeLibrary.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/LoadableModule.h"

namespace platform::device {

namespace {

// The luminance of the bitmap's region, transparent pixels reading as white
// paper; integer weights (0.299, 0.587, 0.114 in 256ths).
std::vector<uint8_t> luminanceOf(const image::Image& b, int x0, int y0, int w, int h) {
    auto rgba = b.rgbaData();
    std::vector<uint8_t> lum(static_cast<size_t>(w) * static_cast<size_t>(h));
    const size_t stride = static_cast<size_t>(b.width()) * 4;
    for (int y = 0; y < h; ++y) {
        const uint8_t* p =
            rgba.data() + static_cast<size_t>(y + y0) * stride + static_cast<size_t>(x0) * 4;
        uint8_t* out = lum.data() + static_cast<size_t>(y) * static_cast<size_t>(w);
        for (int x = 0; x < w; ++x, p += 4) {
            // The weights add up to 256 and 128 rounds to nearest, so white stays 255: (255 * 256
            // + 128) >> 8.
            unsigned l = (77u * p[0] + 150u * p[1] + 29u * p[2] + 128u) >> 8;
            unsigned a = p[3];
            // Blends over white: black at alpha 0 gives 255, and at alpha 128 gives (255 * 127 +
            // 127) / 255 = 127.
            out[x] = static_cast<uint8_t>(a == 255 ? l : (l * a + 255u * (255u - a) + 127u) / 255u);
        }
    }
    return lum;
}

std::optional<std::string> decodeRegion(const image::Image& b, graphics::Rect px) {
    // Rounds outward so that partly covered pixels count: 10.4 to 20.2 reads columns 10 up to, not
    // including, 21. The far edge is clamped to no less than the near one, so a region outside the
    // bitmap has size 0.
    int x0 = std::clamp(static_cast<int>(px.minX()), 0, b.width());
    int y0 = std::clamp(static_cast<int>(px.minY()), 0, b.height());
    int x1 = std::clamp(static_cast<int>(std::ceil(px.maxX())), x0, b.width());
    int y1 = std::clamp(static_cast<int>(std::ceil(px.maxY())), y0, b.height());
    int w = x1 - x0, h = y1 - y0;
    if (w <= 0 || h <= 0) {
        return std::nullopt;
    }
    auto lum = luminanceOf(b, x0, y0, w, h);
    // The buffer holds just the cut-out region, so the rectangle starts at 0, 0 and not at x0, y0.
    return decodeQRCodeLuminance(lum.data(), w, h, {0, 0, double(w), double(h)});
}

// The pixels of a frame of `scale` that a scan rectangle covers: in the
// frame's points, or in those of a preview showing the frame aspect-fit.
// A band of an eighth of the rectangle's size around it is read too: a code
// held inside the frame needs its quiet zone, which may reach past it.
graphics::Rect regionOf(const image::Image& b, double scale, const graphics::Rect& scanRect,
                        graphics::Size preview) {
    graphics::Rect region{0, 0, double(b.width()), double(b.height())};
    if (scanRect.isEmpty()) {
        return region;
    }
    graphics::Rect r{scanRect.minX() * scale, scanRect.minY() * scale, scanRect.width() * scale,
                     scanRect.height() * scale};
    // A preview replaces the scale mapping: its bars are taken off, then the fit is undone. A
    // frame of 640 by 480 in a preview of 320 by 320 has fit 0.5, ox 0 and oy 40, so the point
    // 100, 100 lands on pixel 200, 120.
    if (preview.width > 0 && preview.height > 0) {
        const double fit = std::min(preview.width / b.width(), preview.height / b.height());
        const double ox = (preview.width - b.width() * fit) / 2;
        const double oy = (preview.height - b.height() * fit) / 2;
        r = {(scanRect.minX() - ox) / fit, (scanRect.minY() - oy) / fit, scanRect.width() / fit,
             scanRect.height() / fit};
    }
    // A rectangle of 160 by 160 pixels gets a band of 20 and reads 200 by 200; the intersection
    // cuts off what passes the frame's edge.
    const double band = std::max(r.width(), r.height()) / 8;
    r = {r.minX() - band, r.minY() - band, r.width() + 2 * band, r.height() + 2 * band};
    return region.intersection(r);
}

// The barcode library's module, loaded by the first code read or drawn.
template <class Entry>
Entry libraryEntry(const char* name) {
    return foundation::moduleEntry<Entry>(CORVEX_ZXING_MODULE, name, log::Platform, "QR code");
}

}  // namespace

bool qrCodeModuleLoaded() {
    return foundation::moduleLoaded(CORVEX_ZXING_MODULE);
}

std::optional<std::string> decodeQRCodeLuminance(const uint8_t* luminance, int width, int height,
                                                 graphics::Rect region) {
    if (luminance == nullptr || width <= 0 || height <= 0) {
        return std::nullopt;
    }
    int x0 = std::clamp(static_cast<int>(region.minX()), 0, width);
    int y0 = std::clamp(static_cast<int>(region.minY()), 0, height);
    int x1 = std::clamp(static_cast<int>(std::ceil(region.maxX())), x0, width);
    int y1 = std::clamp(static_cast<int>(std::ceil(region.maxY())), y0, height);
    if (x1 <= x0 || y1 <= y0) {
        return std::nullopt;
    }
    // Looked up once, on the first call that gets this far; the result, null included, is kept for
    // the life of the process.
    static const auto decode = libraryEntry<decltype(&corvex_qr_decode)>("corvex_qr_decode");
    std::string text;
    // The region is a view into the buffer: its rows keep the buffer's stride.
    if (!decode || !decode(luminance + static_cast<size_t>(y0) * static_cast<size_t>(width) +
                               static_cast<size_t>(x0),
                           x1 - x0, y1 - y0, width, &text)) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> decodeQRCode(const graphics::Image& image) {
    const auto& b = image.bitmap();
    if (!b) {
        return std::nullopt;
    }
    return decodeRegion(*b, {0, 0, double(b->width()), double(b->height())});
}

std::shared_ptr<graphics::Image> encodeQRCode(const std::string& text, int pixelSize, int margin) {
    if (text.empty() || pixelSize <= 0) {
        return nullptr;
    }
    static const auto encode = libraryEntry<decltype(&corvex_qr_encode)>("corvex_qr_encode");
    std::vector<uint8_t> dark;
    int w = 0, h = 0;
    // False also for too long a text for any QR code.
    if (!encode || !encode(&text, pixelSize, margin, &dark, &w, &h)) {
        return nullptr;
    }
    image::Image::Bytes rgba;
    rgba.reserve(dark.size() * 4);
    for (uint8_t d : dark) {
        uint8_t v = d ? 0 : 255;
        rgba.insert(rgba.end(), {v, v, v, 255});
    }
    auto bitmap = image::Image::fromRGBA(w, h, rgba);
    // The module may return another size than the one asked for; scaling keeps the promise of
    // pixelSize a side.
    if (bitmap && (w != pixelSize || h != pixelSize)) {
        bitmap = bitmap->scaledToSize(pixelSize, pixelSize);
    }
    return graphics::Image::withBitmap(bitmap, 1);
}

QRScanner::~QRScanner() {
    p_stopPace();
}

void QRScanner::setDelegate(std::weak_ptr<QRScannerDelegate> delegate) {
    delegate_ = std::move(delegate);
    // Replacing one live delegate by another keeps the running timer. A delegate that merely
    // expires does not stop it; p_takeStill then returns at each tick.
    if (isScanning()) {
        p_startPace();
    } else {
        p_stopPace();
    }
}

void QRScanner::p_startPace() {
    // A running timer is left alone, so a changed interval counts only after a stop.
    if (pace_ || frameInterval_ <= 0) {
        return;
    }
    // The timer belongs to the scanner, so a strong pointer in its block would form a cycle and
    // keep both alive. The scanner must be owned by a shared_ptr, as create provides, or the weak
    // pointer is empty and ticks do nothing.
    std::weak_ptr<QRScanner> weak = weak_from_this();
    pace_ = dispatch::Timer::create(dispatch::mainQueue(),
                                    std::chrono::duration_cast<dispatch::Duration>(
                                        std::chrono::duration<double>(frameInterval_)),
                                    [weak] {
                                        if (auto self = weak.lock()) {
                                            self->p_takeStill();
                                        }
                                    });
    pace_->start();
}

void QRScanner::p_stopPace() {
    if (pace_) {
        pace_->cancel();
        pace_.reset();
    }
}

// One still at a time: a slow decode skips the ticks that come meanwhile.
void QRScanner::p_takeStill() {
    if (!isScanning() || stillInFlight_) {
        return;
    }
    stillInFlight_ = true;
    std::weak_ptr<QRScanner> weak = weak_from_this();
    // The rectangle and the preview size are copied here on the main queue, so setters called
    // during the decode affect only later stills.
    dispatch::globalQueue()->async([weak, scanRect = scanRect_, preview = previewSize_] {
        auto still = Camera::captureStillImage();
        std::optional<std::string> text;
        if (still && still->bitmap()) {
            const auto& b = *still->bitmap();
            text = decodeRegion(b, regionOf(b, still->scale(), scanRect, preview));
        }
        dispatch::mainQueue()->async([weak, still, text] {
            auto self = weak.lock();
            if (!self) {
                return;
            }
            // Cleared before the still is looked at: if a null still left it set, no later tick
            // would take another.
            self->stillInFlight_ = false;
            if (still) {
                {
                    std::lock_guard lock(self->frameMutex_);
                    self->latestFrame_ = still;
                }
                ++self->framesTaken_;
                // Called after the frame lock is released, so the observer can call latestFrame
                // without deadlock.
                if (self->frameObserver_) {
                    self->frameObserver_();
                }
            }
            // Runs without a still as well; that counts as a frame with no code in view.
            self->p_seen(text);
        });
    });
}

std::shared_ptr<graphics::Image> QRScanner::latestFrame() const {
    std::lock_guard lock(frameMutex_);
    return latestFrame_;
}

void QRScanner::p_seen(const std::optional<std::string>& text) {
    // Returning before inView_ changes is what carries the last code across a pause, so it is not
    // told again to the next delegate.
    auto d = delegate_.lock();
    if (!d) {
        return;
    }
    if (!text) {
        inView_.reset();
        return;
    }
    // Frames reading A, A, nothing, A tell the delegate at the first and the fourth.
    if (inView_ == text) {
        return;
    }
    inView_ = text;
    d->scannerDidDecode(*this, *text);
}

// Decodes before returning, but tells the delegate later on the main queue. True means that a code
// was read, even if p_seen then keeps silent because it was already in view.
bool QRScanner::feedFrame(const graphics::Image& frame) {
    if (!isScanning() || !frame.bitmap()) {
        return false;
    }
    const auto& b = *frame.bitmap();
    auto text = decodeRegion(b, regionOf(b, frame.scale(), scanRect_, previewSize_));
    std::weak_ptr<QRScanner> weak = weak_from_this();
    dispatch::mainQueue()->async([weak, text] {
        if (auto self = weak.lock()) {
            self->p_seen(text);
        }
    });
    return text.has_value();
}

bool QRScanner::scanCameraFrame() {
    // The still is taken before feedFrame checks for scanning, so the camera moves on either way.
    // It changes neither latestFrame nor framesTaken.
    auto still = Camera::captureStillImage();
    return still && feedFrame(*still);
}

}  // namespace platform::device
