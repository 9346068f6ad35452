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
    picker->forward_ = std::make_shared<Forward>();
    picker->forward_->owner = std::static_pointer_cast<ViewController>(picker);
    picker->picker_.setDelegate(picker->forward_);
    auto root = std::make_shared<ViewController>();
    picker->setViewControllers({root});
    picker->setSourceType(device::ImagePickerSourceType::PhotoLibrary);
    return picker;
}

void ImagePickerController::setSourceType(device::ImagePickerSourceType s) {
    picker_.setSourceType(s);
    if (auto* top = topViewController()) {
        top->setTitle(s == device::ImagePickerSourceType::Camera ? "相机" : "照片");
    }
}

}  // namespace platform::uikit
