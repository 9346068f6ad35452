// The image picker's model: a source (camera or photo albums), whether the
// person crops the picture, and a delegate told of the picked picture or of
// the cancel. The person's acts (take a picture, pick an asset, cancel) come
// from the screen that shows the picker or from a test. Pictures arrive
// upright whatever orientation the camera stored; with editing on, the
// edited picture is the middle square, as the crop box starts. Main queue
// only; the delegate is held weakly.
#pragma once

#include <memory>
#include <string>

#include "platform/device/PhotoLibrary.h"
#include "platform/graphics/Image.h"

namespace platform::device {

enum class ImagePickerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };
enum class ImagePickerCameraCaptureMode { Photo = 0, Video = 1 };

struct ImagePickerInfo {
    std::string mediaType = "public.image";
    std::shared_ptr<graphics::Image> originalImage;
    std::shared_ptr<graphics::Image> editedImage;  // null unless editing is on
    std::string referenceURL;                      // the asset's, for album picks
};

class ImagePicker;

class ImagePickerDelegate {
public:
    virtual ~ImagePickerDelegate() = default;
    virtual void imagePickerDidFinishPickingMediaWithInfo(ImagePicker&, const ImagePickerInfo&) {}
    virtual void imagePickerDidCancel(ImagePicker&) {}
};

class ImagePicker {
public:
    static bool isSourceTypeAvailable(ImagePickerSourceType type);

    ImagePickerSourceType sourceType() const { return source_; }
    void setSourceType(ImagePickerSourceType s) { source_ = s; }
    ImagePickerCameraCaptureMode cameraCaptureMode() const { return captureMode_; }
    void setCameraCaptureMode(ImagePickerCameraCaptureMode m) { captureMode_ = m; }
    bool allowsEditing() const { return editing_; }
    void setAllowsEditing(bool e) { editing_ = e; }
    bool showsCameraControls() const { return cameraControls_; }
    void setShowsCameraControls(bool s) { cameraControls_ = s; }
    void setDelegate(std::weak_ptr<ImagePickerDelegate> d) { delegate_ = std::move(d); }

    // The person presses the shutter (camera source): false when there is no
    // picture to take; the delegate hears nothing then.
    bool takePicture();
    // The person picks an album photo (album sources): false for a video or
    // a file that is no picture.
    bool pickAsset(const Asset& asset);
    void cancel();

private:
    void finish(std::shared_ptr<graphics::Image> picture, std::string url);

    ImagePickerSourceType source_ = ImagePickerSourceType::PhotoLibrary;
    ImagePickerCameraCaptureMode captureMode_ = ImagePickerCameraCaptureMode::Photo;
    bool editing_ = false;
    bool cameraControls_ = true;
    std::weak_ptr<ImagePickerDelegate> delegate_;
};

}  // namespace platform::device
