#include "platform/uikit/ImagePickerController.h"

namespace platform::uikit {

// Hands the model's answers to the controller's delegate.
struct ImagePickerController::Forward : device::ImagePickerDelegate {
    std::weak_ptr<ViewController> owner;
    void imagePickerDidFinishPickingMediaWithInfo(device::ImagePicker&,
                                                  const device::ImagePickerInfo& info) override {
        auto self = std::static_pointer_cast<ImagePickerController>(owner.lock());
        auto d = self ? self->pickerDelegate_.lock() : nullptr;
        if (d) {
            d->imagePickerControllerDidFinishPickingMediaWithInfo(*self, info);
        }
    }
    void imagePickerDidCancel(device::ImagePicker&) override {
        auto self = std::static_pointer_cast<ImagePickerController>(owner.lock());
        auto d = self ? self->pickerDelegate_.lock() : nullptr;
        if (d) {
            d->imagePickerControllerDidCancel(*self);
        }
    }
};

std::shared_ptr<ImagePickerController> ImagePickerController::create() {
    auto picker = std::make_shared<ImagePickerController>();
    picker->attachModel();
    return picker;
}

void ImagePickerController::attachModel() {
    forward_ = std::make_shared<Forward>();
    forward_->owner = std::static_pointer_cast<ViewController>(shared_from_this());
    picker_.setDelegate(forward_);
    setViewControllers({std::make_shared<ViewController>()});
    setSourceType(device::ImagePickerSourceType::PhotoLibrary);
}

void ImagePickerController::setSourceType(device::ImagePickerSourceType s) {
    picker_.setSourceType(s);
    if (auto* top = topViewController()) {
        top->setTitle(s == device::ImagePickerSourceType::Camera ? "相机" : "照片");
    }
}

}  // namespace platform::uikit
