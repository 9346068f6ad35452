// QR codes: decoded from a still image and drawn from a text, and a live
// scanner whose "camera frames" are still images (the camera's, or any fed
// to it): each decoded text reaches its delegate on the main queue while the
// delegate is set. Main queue for the scanner; the functions are thread-safe.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/graphics/Geometry.h"
#include "platform/graphics/Image.h"

namespace platform::device {

// The text of the first QR code in the image, if any.
std::optional<std::string> decodeQRCode(const graphics::Image& image);
// A square image of `pixelSize` pixels (black modules on white, a quiet
// margin), or null when the text cannot be encoded.
std::shared_ptr<graphics::Image> encodeQRCode(const std::string& text, int pixelSize);

class QRScanner;

class QRScannerDelegate {
public:
    virtual ~QRScannerDelegate() = default;
    virtual void scannerDidDecode(QRScanner& scanner, const std::string& text) = 0;
};

class QRScanner : public std::enable_shared_from_this<QRScanner> {
public:
    static std::shared_ptr<QRScanner> create() { return std::make_shared<QRScanner>(); }
    // Setting a delegate starts scanning, clearing it stops it.
    void setDelegate(std::weak_ptr<QRScannerDelegate> delegate);
    bool isScanning() const { return !delegate_.expired(); }
    // The part of the frame that is read, in the frame's points; empty: all.
    graphics::Rect scanRect() const { return scanRect_; }
    void setScanRect(const graphics::Rect& r) { scanRect_ = r; }
    int rotation() const { return rotation_; }
    void setRotation(int degrees) { rotation_ = degrees; }
    int focusMode() const { return focusMode_; }
    void setFocusMode(int mode) { focusMode_ = mode; }

    // A frame: decoded while scanning; a found text goes to the delegate on
    // the main queue. True when a code was found.
    bool feedFrame(const graphics::Image& frame);
    // The camera's next still as a frame.
    bool scanCameraFrame();

private:
    std::weak_ptr<QRScannerDelegate> delegate_;
    graphics::Rect scanRect_;
    int rotation_ = 0;
    int focusMode_ = 0;
};

}  // namespace platform::device
