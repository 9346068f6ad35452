// The photo folder's side of the shell's photo contract: the album picker
// for one photo and the camera, each made once and presented again on later
// use; the chosen photos go to the asker on the main queue, to be decoded
// where the asker likes; a cancel sends nothing.
#include "platform/uikit/ImagePickerController.h"
#include "ui/photos/LXAssetsPickerController.h"
#include "ui/shell/CVXPhotoPicking.h"

namespace {

using platform::uikit::ViewController;

// Answers the album picker: one photo, photos only, every size.
class AlbumPick : public LXAssetsPickerControllerDataSource,
                  public LXAssetsPickerControllerDelegate {
public:
    std::optional<size_t> numberOfItemsToSelectInAssetsPickerController(
        LXAssetsPickerController&) override {
        return 1;
    }
    std::optional<LXFilter> filterOfAssetsPickerController(LXAssetsPickerController&) override {
        return LXFilter::filterWithType(0);
    }
    void assetsPickerControllerDidFinishPickingAssets(LXAssetsPickerController& picker,
                                                      const LXAssets& assets) override {
        // Decoding waits for the asker, who does it off the main queue.
        std::vector<CVXPickedImage> images;
        for (const auto& asset : assets) {
            if (asset) {
                images.push_back([asset] { return asset->fullScreenImage(); });
            }
        }
        auto done = std::move(done_);
        if (done) {
            done(std::move(images));
        }
        picker.dismissViewControllerAnimated(true);
    }
    void assetsPickerControllerDidCancel(LXAssetsPickerController& picker) override {
        done_ = nullptr;
        picker.dismissViewControllerAnimated(true);
    }
    // A refused library leaves the picker open; nothing is sent.
    void assetsPickerControllerFailedWithError(LXAssetsPickerController&, const LXError&) override {
    }

    CVXPickedImages done_;
    std::shared_ptr<LXAssetsPickerController> picker_;
};

class CameraPick : public platform::uikit::ImagePickerControllerDelegate {
public:
    void imagePickerControllerDidFinishPickingMediaWithInfo(
        platform::uikit::ImagePickerController& picker,
        const platform::device::ImagePickerInfo& info) override {
        auto done = std::move(done_);
        picker.dismissViewControllerAnimated(true);
        if (done && info.originalImage) {
            done({[image = info.originalImage] { return image; }});
        }
    }
    void imagePickerControllerDidCancel(platform::uikit::ImagePickerController& picker) override {
        done_ = nullptr;
        picker.dismissViewControllerAnimated(true);
    }

    CVXPickedImages done_;
    std::shared_ptr<platform::uikit::ImagePickerController> picker_;
};

std::shared_ptr<AlbumPick> albumPick() {
    static auto pick = std::make_shared<AlbumPick>();
    return pick;
}

std::shared_ptr<CameraPick> cameraPick() {
    static auto pick = std::make_shared<CameraPick>();
    return pick;
}

void pickFromAlbums(ViewController& from, CVXPickedImages done) {
    auto pick = albumPick();
    if (!pick->picker_) {
        pick->picker_ = LXAssetsPickerController::create();
        pick->picker_->setDataSource(pick);
        pick->picker_->setDelegate(std::weak_ptr<LXAssetsPickerControllerDelegate>(pick));
    }
    pick->done_ = std::move(done);
    from.presentViewController(pick->picker_, true);
}

void takeWithCamera(ViewController& from, CVXPickedImages done) {
    auto pick = cameraPick();
    if (!pick->picker_) {
        using platform::device::ImagePickerSourceType;
        pick->picker_ = platform::uikit::ImagePickerController::create();
        pick->picker_->setModalPresentationStyle(
            platform::uikit::ModalPresentationStyle::CurrentContext);
        pick->picker_->setAllowsEditing(false);
        if (platform::uikit::ImagePickerController::isSourceTypeAvailable(
                ImagePickerSourceType::Camera)) {
            pick->picker_->setSourceType(ImagePickerSourceType::Camera);
            pick->picker_->setCameraCaptureMode(
                platform::device::ImagePickerCameraCaptureMode::Photo);
        }
        pick->picker_->setDelegate(pick);
    }
    pick->done_ = std::move(done);
    from.presentViewController(pick->picker_, true);
}

const bool installed = [] {
    CVXInstallPhotoPickers({pickFromAlbums, takeWithCamera});
    return true;
}();

}  // namespace
