// QR codes: decoded from a still image and drawn from a text, and a live
// scanner whose "camera frames" are still images (the camera's, or any fed
// to it): a code reaches its delegate on the main queue, while the delegate
// is set, when it comes into view; one that stays in view (frame after frame,
// also across a pause of the scanning) is told once, and again only after a
// frame without it. While it scans, the scanner takes the camera's next still
// by itself at a steady pace on the main queue's clock, decodes it off the
// main queue and keeps it as the latest frame for a preview. Main queue for
// the scanner; the functions are thread-safe.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

namespace platform::dispatch {
class Timer;
}

namespace platform::device {

// The margin the barcode library puts around a code when none is asked for.
inline constexpr int kQRCodeLibraryMargin = -1;

// Whether the barcode library's module is loaded: the first code read or
// drawn loads it.
bool qrCodeModuleLoaded();

// The text of the first QR code in the image, if any.
std::optional<std::string> decodeQRCode(const graphics::Image& image);
// The text of the first QR code in a luminance buffer (one byte a pixel,
// `width` bytes a row) within the region; other symbologies read nothing.
std::optional<std::string> decodeQRCodeLuminance(const uint8_t* luminance, int width, int height,
                                                 graphics::Rect region);
// A square image of `pixelSize` pixels (black modules on white, the code
// centred with a quiet margin of at least `margin` pixels, or the library's
// own), or null when the text cannot be encoded.
std::shared_ptr<graphics::Image> encodeQRCode(const std::string& text, int pixelSize,
                                              int margin = 1);

class QRScanner;

class QRScannerDelegate {
public:
    virtual ~QRScannerDelegate() = default;
    virtual void scannerDidDecode(QRScanner& scanner, const std::string& text) = 0;
};

class QRScanner : public std::enable_shared_from_this<QRScanner> {
public:
    // The pace of the camera's stills while scanning.
    static constexpr double kDefaultFrameInterval = 0.2;

    static std::shared_ptr<QRScanner> create() { return std::make_shared<QRScanner>(); }
    ~QRScanner();
    // Setting a delegate starts scanning (and the camera's pace), clearing it
    // stops both.
    void setDelegate(std::weak_ptr<QRScannerDelegate> delegate);
    bool isScanning() const { return !delegate_.expired(); }
    // The part of the frame that is read; empty: all. In the frame's points,
    // or, with a preview size, in the preview's points, the preview showing
    // the whole frame centred (aspect fit): what shows inside the rectangle
    // is what is read (with a band around it for the code's quiet zone).
    graphics::Rect scanRect() const { return scanRect_; }
    void setScanRect(const graphics::Rect& r) { scanRect_ = r; }
    graphics::Size previewSize() const { return previewSize_; }
    void setPreviewSize(graphics::Size s) { previewSize_ = s; }
    int rotation() const { return rotation_; }
    void setRotation(int degrees) { rotation_ = degrees; }
    int focusMode() const { return focusMode_; }
    void setFocusMode(int mode) { focusMode_ = mode; }
    // Seconds between two stills the scanner takes by itself; 0 takes none
    // (frames are then only fed). Applies from the next start.
    double frameInterval() const { return frameInterval_; }
    void setFrameInterval(double seconds) { frameInterval_ = seconds; }

    // A frame: decoded while scanning; a found text goes to the delegate on
    // the main queue. True when a code was found.
    bool feedFrame(const graphics::Image& frame);
    // The camera's next still as a frame.
    bool scanCameraFrame();

    // The still the scanner took last (null before the first), and how many
    // it has taken by itself so far.
    std::shared_ptr<graphics::Image> latestFrame() const;
    uint64_t framesTaken() const { return framesTaken_; }
    // Told on the main queue of each still taken by itself (the preview).
    void setFrameObserver(std::function<void()> observer) { frameObserver_ = std::move(observer); }

private:
    void p_startPace();
    void p_stopPace();
    void p_takeStill();
    // What a frame read (nothing, or a code's text), told on the main queue.
    void p_seen(const std::optional<std::string>& text);

    std::weak_ptr<QRScannerDelegate> delegate_;
    graphics::Rect scanRect_;
    graphics::Size previewSize_;
    int rotation_ = 0;
    int focusMode_ = 0;
    double frameInterval_ = kDefaultFrameInterval;
    std::shared_ptr<dispatch::Timer> pace_;
    bool stillInFlight_ = false;
    std::atomic<uint64_t> framesTaken_{0};
    mutable std::mutex frameMutex_;
    std::shared_ptr<graphics::Image> latestFrame_;
    std::function<void()> frameObserver_;
    // The code the last frame showed, once told.
    std::optional<std::string> inView_;
};

}  // namespace platform::device
