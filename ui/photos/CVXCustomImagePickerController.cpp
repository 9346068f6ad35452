/*
 * Wraps the platform's image picker so that it presents itself from a target screen, restyles
 * itself and reports one edited picture. The factory makes the picker its own delegate for both
 * picking and navigation, so the callbacks below arrive on the same object. Opening chooses a
 * source and presents; navigation callbacks then repaint the screens as they come and go. A picked
 * image closes the picker first and reaches the custom delegate once the dismissal has completed.
 */
#include "ui/photos/CVXCustomImagePickerController.h"

#include "platform/graphics/Image.h"
#include "platform/log/Log.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/CollectionView.h"
#include "platform/uikit/ImageView.h"
#include "platform/uikit/TableView.h"

using namespace platform::uikit;
using platform::device::ImagePickerSourceType;
using platform::graphics::Image;

std::shared_ptr<CVXCustomImagePickerController>
CVXCustomImagePickerController::customImagePickerControllerWithTarget(
    const std::shared_ptr<ViewController>& target) {
    auto picker = std::make_shared<CVXCustomImagePickerController>();
    picker->attachModel();
    picker->setAllowsEditing(true);
    // Two different delegates are set through functions of the same name, so each call names its
    // base class. Both point back at the picker and are weak, as a strong reference to itself
    // would keep it alive for good.
    picker->ImagePickerController::setDelegate(
        std::weak_ptr<ImagePickerControllerDelegate>(picker));
    picker->NavigationController::setDelegate(std::weak_ptr<NavigationControllerDelegate>(picker));
    picker->target_ = target;
    // A target that does not implement the delegate class gives a null cast and so an empty
    // delegate; the picker still works, and setCustomDelegate can supply another receiver.
    picker->customDelegate_ =
        std::dynamic_pointer_cast<CVXCustomImagePickerControllerDelegate>(target);
    return picker;
}

void CVXCustomImagePickerController::openCamera() {
    // Checked before anything is set, so a device without a camera leaves the picker's source type
    // as it was.
    if (!isSourceTypeAvailable(ImagePickerSourceType::Camera)) {
        platform::log::info(platform::log::App, "No Camera");
        return;
    }
    setSourceType(ImagePickerSourceType::Camera);
    setShowsCameraControls(true);
    p_present();
}

void CVXCustomImagePickerController::openLocalPhoto() {
    setSourceType(ImagePickerSourceType::PhotoLibrary);
    p_present();
}

// Both open methods end here, after setting the source type. If the target screen has already gone
// there is nothing to present from, and the call does nothing.
void CVXCustomImagePickerController::p_present() {
    auto target = target_.lock();
    if (!target) {
        return;
    }
    // The picker's first screen is shown without a push: it is dressed here.
    if (auto* top = topViewController()) {
        willShowViewController(*this, *top, false);
    }
    target->presentViewController(std::static_pointer_cast<ViewController>(shared_from_this()),
                                  true);
}

// Called both before and after a screen is shown, so the look is applied again if it changed
// during the transition. The title colour is set before updateNavigationBar, which follows the
// change to the look.
void CVXCustomImagePickerController::p_lookLight() {
    Application::sharedApplication().setStatusBarStyle(1);
    navigationBar().look().titleColor = Color::whiteColor();
    updateNavigationBar();
}

// Goes over every controller on the stack, not just the one arriving, and gives each list or grid
// a fresh backdrop each time. Only direct subviews of a root view are examined; a table nested
// deeper keeps its own background.
void CVXCustomImagePickerController::willShowViewController(NavigationController&, ViewController&,
                                                            bool) {
    p_lookLight();
    for (const auto& controller : viewControllers()) {
        View& root = *controller->view();
        root.setBackgroundColor(Color::clearColor());
        for (const auto& sub : root.subviews()) {
            sub->setBackgroundColor(Color::clearColor());
            if (auto* table = dynamic_cast<TableView*>(sub.get())) {
                auto backdrop = View::create(table->bounds());
                backdrop->setBackgroundColor(Color::clearColor());
                // The picture starts 64 points above the table and is 64 taller, so its lower edge
                // still meets the table's: for a height of 480 it runs from -64 to 480, 544 in
                // all.
                auto picture = ImageView::create(
                    {0, -64, table->bounds().width(), table->bounds().height() + 64});
                picture->setImage(Image::named("background"));
                backdrop->addSubview(picture);
                table->setBackgroundView(backdrop);
            } else if (auto* grid = dynamic_cast<CollectionView*>(sub.get())) {
                auto backdrop = View::create(grid->bounds());
                backdrop->setBackgroundColor(Color::clearColor());
                // Unlike the table's picture, this one covers just the grid's bounds, with no part
                // above them.
                auto picture = ImageView::create(grid->bounds());
                picture->setImage(Image::named("background"));
                backdrop->addSubview(picture);
                grid->setBackgroundView(backdrop);
            }
        }
    }
}

void CVXCustomImagePickerController::didShowViewController(NavigationController&, ViewController&,
                                                           bool) {
    p_lookLight();
}

void CVXCustomImagePickerController::imagePickerControllerDidFinishPickingMediaWithInfo(
    ImagePickerController&, const platform::device::ImagePickerInfo& info) {
    if (info.mediaType != "public.image") {
        return;
    }
    // The image pointer is copied out because info is only a reference, while the block below runs
    // after the dismissal.
    auto edited = info.editedImage;
    std::weak_ptr<Responder> weak = weak_from_this();
    // The block holds the picker weakly, so a pending dismissal does not keep it alive. If the
    // picker has gone by then the picture is dropped; otherwise the lock keeps it alive through
    // the delegate's call.
    dismissViewControllerAnimated(true, [weak, edited] {
        auto self = std::static_pointer_cast<CVXCustomImagePickerController>(weak.lock());
        if (!self) {
            return;
        }
        if (auto d = self->customDelegate_.lock()) {
            d->customImagePickerControllerDidFinishPickingMediaWithImage(*self, edited);
        }
    });
}
