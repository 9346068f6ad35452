// The QR scanner: reads codes from the camera (inside the scan frame) or
// from a photo the passenger picks, and acts on the application's own codes
// only: a passenger's opens his profile (mine pops to the root), a group's
// opens its page for my role (owner, member, visitor). One code acts per
// appearance; the camera runs only while the scanner shows. With camera
// access refused an alert says so at every appearance. Button 200 picks a
// photo, 201 shows my own code. Main queue only.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "platform/device/QRCode.h"
#include "platform/uikit/CapturePreviewLayer.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/photos/CVXCustomImagePickerController.h"
#include "ui/shell/CVXViewController.h"

class CVXAccountManager;

class CVXQRCodeViewController : public CVXViewController,
                                public platform::device::QRScannerDelegate,
                                public CVXCustomImagePickerControllerDelegate {
public:
    static constexpr int64_t kPickPhotoTag = 200;
    static constexpr int64_t kMyCodeTag = 201;
    static constexpr unsigned kConfirmSound = 1114;
    static constexpr double kScanLineHeight = 14;

    ~CVXQRCodeViewController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void nextButtonAction(UIView& sender);
    void backButtonAction();
    void checkCameraAuthorization();

    // A decoded text from the live scanner.
    void scannerDidDecode(platform::device::QRScanner& scanner, const std::string& text) override;
    void customImagePickerControllerDidFinishPickingMediaWithImage(
        CVXCustomImagePickerController& picker,
        const std::shared_ptr<platform::graphics::Image>& image) override;
    // True when the image held a code (of any text).
    bool p_decodeFromImage(const platform::graphics::Image& image);
    // True when the text is a code of ours and its navigation was started.
    bool p_parseBarcode(const std::string& text);

    const std::shared_ptr<platform::device::QRScanner>& barcodeCapture() const {
        return barcodeCapture_;
    }
    const std::shared_ptr<platform::uikit::CapturePreviewLayer>& previewLayer() const {
        return previewLayer_;
    }
    int32_t pushRequest() const { return pushRequest_; }

    std::shared_ptr<UIView> captureView;
    std::shared_ptr<UIView> scanRectView;
    std::shared_ptr<UIImageView> captureBackgroudImageView;
    std::shared_ptr<UIImageView> scanLineImageView;

private:
    void p_setupView();
    void p_setupBarcodeCapture();
    void p_setupScanLineImageView();
    void p_startScanLineAnimation();
    void p_drawDimming();
    bool p_takePush();
    void p_playConfirmation();
    void p_navigateToUserDetailWithIdentifier(const std::string& identifier);
    void p_navigateToGroupDetailWithIdentifier(const std::string& identifier);

    std::shared_ptr<CVXAccountManager> accountManager_;
    std::shared_ptr<platform::device::QRScanner> barcodeCapture_;
    std::shared_ptr<platform::uikit::CapturePreviewLayer> previewLayer_;
    std::shared_ptr<CVXCustomImagePickerController> picker_;
    std::atomic<int32_t> pushRequest_{0};
};
