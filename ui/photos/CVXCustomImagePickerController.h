// The one-photo picker of the profile and group screens: the platform's
// picker (camera or photo albums) with cropping on, dressed in the
// application's look (light status bar, white titles, the background picture
// behind its lists and grids), handing the cropped picture to the screen
// that opened it. A video or any other kind of pick is ignored and the
// picker stays open; a cancel is the platform picker's own. Main queue only;
// the target and the delegate are held weakly.
#pragma once

#include <memory>

#include "platform/uikit/ImagePickerController.h"
#include "platform/uikit/NavigationController.h"
#include "platform/uikit/ViewController.h"

class CVXCustomImagePickerController;

class CVXCustomImagePickerControllerDelegate {
public:
    virtual ~CVXCustomImagePickerControllerDelegate() = default;
    virtual void customImagePickerControllerDidFinishPickingMediaWithImage(
        CVXCustomImagePickerController&, const std::shared_ptr<platform::graphics::Image>&) {}
};

class CVXCustomImagePickerController : public platform::uikit::ImagePickerController,
                                       public platform::uikit::ImagePickerControllerDelegate,
                                       public platform::uikit::NavigationControllerDelegate {
public:
    // The target presents the picker; when it adopts the delegate it also
    // becomes the delegate.
    static std::shared_ptr<CVXCustomImagePickerController> customImagePickerControllerWithTarget(
        const std::shared_ptr<platform::uikit::ViewController>& target);

    void setCustomDelegate(std::weak_ptr<CVXCustomImagePickerControllerDelegate> d) {
        customDelegate_ = std::move(d);
    }
    // Without a camera nothing is presented (the log says so).
    void openCamera();
    void openLocalPhoto();

    void willShowViewController(platform::uikit::NavigationController&,
                                platform::uikit::ViewController&, bool) override;
    void didShowViewController(platform::uikit::NavigationController&,
                               platform::uikit::ViewController&, bool) override;
    void imagePickerControllerDidFinishPickingMediaWithInfo(
        platform::uikit::ImagePickerController&,
        const platform::device::ImagePickerInfo& info) override;

private:
    void p_lookLight();
    void p_present();
    std::weak_ptr<platform::uikit::ViewController> target_;
    std::weak_ptr<CVXCustomImagePickerControllerDelegate> customDelegate_;
};
