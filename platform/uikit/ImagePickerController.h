// The presented picker of one picture: navigation screens over the device's
// picker model (camera or photo albums, the crop switch). For the albums,
// the list of Library/Photos/ (poster, name, count), then an album's photos
// four to a row, a tap picking one; for the camera, what the lens sees and a
// shutter; 取消 in every screen's bar. A test may act for the person with
// the same acts. The delegate hears the picture (upright, with the cropped
// square when editing is on) or the cancel, and dismisses the picker itself.
// Main queue only; the delegate is held weakly.
#pragma once

#include <memory>

#include "platform/device/ImagePicker.h"
#include "platform/uikit/NavigationController.h"

namespace platform::uikit {

class ImagePickerController;

class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    virtual void imagePickerControllerDidFinishPickingMediaWithInfo(
        ImagePickerController&, const device::ImagePickerInfo&) {}
    // A delegate that does not take the cancel itself leaves the picker to
    // close: it dismisses itself.
    virtual void imagePickerControllerDidCancel(ImagePickerController& picker);
};

class ImagePickerController : public NavigationController {
public:
    static std::shared_ptr<ImagePickerController> create();
    static bool isSourceTypeAvailable(device::ImagePickerSourceType type) {
        return device::ImagePicker::isSourceTypeAvailable(type);
    }

    device::ImagePickerSourceType sourceType() const { return picker_.sourceType(); }
    void setSourceType(device::ImagePickerSourceType s);
    bool allowsEditing() const { return picker_.allowsEditing(); }
    void setAllowsEditing(bool e) { picker_.setAllowsEditing(e); }
    device::ImagePickerCameraCaptureMode cameraCaptureMode() const {
        return picker_.cameraCaptureMode();
    }
    void setCameraCaptureMode(device::ImagePickerCameraCaptureMode m) {
        picker_.setCameraCaptureMode(m);
    }
    bool showsCameraControls() const { return picker_.showsCameraControls(); }
    void setShowsCameraControls(bool s) { picker_.setShowsCameraControls(s); }
    void setDelegate(std::weak_ptr<ImagePickerControllerDelegate> d) {
        pickerDelegate_ = std::move(d);
    }

    // The person's acts; false when nothing was picked.
    bool takePicture() { return picker_.takePicture(); }
    bool pickAsset(const device::Asset& asset) { return picker_.pickAsset(asset); }
    void cancel() { picker_.cancel(); }

protected:
    // Joins the controller to its model; create() does it, and so does a
    // subclass's own maker right after making it.
    void attachModel();

private:
    struct Forward;
    device::ImagePicker picker_;
    std::shared_ptr<Forward> forward_;
    std::weak_ptr<ImagePickerControllerDelegate> pickerDelegate_;
};

}  // namespace platform::uikit
