/*
 * Turns a person's act into a delegate call: a camera still or an album photo goes through finish,
 * which adds the cropped square when editing is on. Without a picture the act ends in false before
 * the delegate is reached, so true means that a picture was found.
 */
#include "platform/device/ImagePicker.h"

#include "platform/device/Camera.h"
#include "platform/device/Crop.h"

namespace platform::device {

bool ImagePicker::isSourceTypeAvailable(ImagePickerSourceType type) {
    if (type == ImagePickerSourceType::Camera) {
        return Camera::isAvailable();
    }
    return true;
}

bool ImagePicker::takePicture() {
    if (source_ != ImagePickerSourceType::Camera) {
        return false;
    }
    auto still = Camera::captureStillImage();
    if (!still) {
        return false;
    }
    // A camera still is no album asset, so its reference URL stays empty.
    finish(still, {});
    return true;
}

bool ImagePicker::pickAsset(const Asset& asset) {
    if (source_ == ImagePickerSourceType::Camera || asset.type() != AssetType::Photo) {
        return false;
    }
    auto picture = asset.fullResolutionImage();
    if (!picture) {
        return false;
    }
    finish(picture, asset.url());
    return true;
}

void ImagePicker::cancel() {
    if (auto d = delegate_.lock()) {
        d->imagePickerDidCancel(*this);
    }
}

void ImagePicker::finish(std::shared_ptr<graphics::Image> picture, std::string url) {
    ImagePickerInfo info;
    info.originalImage = picture;
    info.referenceURL = std::move(url);
    // The crop keeps the original's scale: 600 by 400 at scale 2 becomes 400 by 400, still at
    // scale 2.
    if (editing_ && picture->bitmap()) {
        info.editedImage =
            graphics::Image::withBitmap(middleSquare(*picture->bitmap()), picture->scale());
    }
    if (auto d = delegate_.lock()) {
        d->imagePickerDidFinishPickingMediaWithInfo(*this, info);
    }
}

}  // namespace platform::device
