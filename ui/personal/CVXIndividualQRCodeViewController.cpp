/*
 * Shows one target's QR code with its avatar, name and hint, and lets the user save the picture or
 * go on to the scanner. Loading sizes the panel, builds the views and the action sheet, fills in
 * the target's data and draws the code last. The save button and a tap on the code both open the
 * same sheet, and its answer comes back by row index. A save ends in imageDidFinishSaving whether
 * or not there was a picture to write, so the user gets a toast either way.
 */
#include "ui/personal/CVXIndividualQRCodeViewController.h"

#include "core/CVXDescriptor.h"
#include "core/CVXQRCodeLink.h"
#include "platform/device/QRCode.h"
#include "platform/foundation/Bundle.h"
#include "platform/uikit/Storyboard.h"
#include "platform/uikit/TapGestureRecognizer.h"
#include "ui/shell/CVXBarsTableLayout.h"
#include "ui/widgets/CVXViewExtensions.h"

namespace {

using platform::foundation::localizedString;

constexpr double kDesignHeight = 568;

}  // namespace

void CVXIndividualQRCodeViewController::viewDidLoad() {
    CVXViewController::viewDidLoad();
    p_fit4s();
    // p_initView has to come before p_initViewData, which uses sexImageView without a null check.
    p_initView();
    p_initViewData();
    p_initBarcode();
}

void CVXIndividualQRCodeViewController::viewWillAppear(bool animated) {
    CVXViewController::viewWillAppear(animated);
    CVXHideMainTabBar(*this);
}

// A short screen keeps the panel in proportion to the taller one it was laid out for.
void CVXIndividualQRCodeViewController::p_fit4s() {
    const double h = UIScreen::mainScreen().bounds().size.height;
    // Screens of 568 points or more keep the scene's frame, and the test for h <= 0 keeps a zero
    // height out of the division below.
    if (!qrBackgroundView || h >= kDesignHeight || h <= 0) {
        return;
    }
    CGRect frame = qrBackgroundView->frame();
    frame.size.height = frame.size.height / (h / kDesignHeight);
    qrBackgroundView->setFrame(frame);
}

void CVXIndividualQRCodeViewController::p_initView() {
    if (qrBackgroundView) {
        qrBackgroundView->layer().setCornerRadius(10);
        qrBackgroundView->layer().setMasksToBounds(true);
    }
    if (headImageView) {
        CVXSetAvatarRim(*headImageView, 2);
    }
    // The sex icon is made here and not by the scene. It exists even without a title label, and
    // its frame stays empty until p_initViewData knows which icon to show.
    sexImageView = UIImageView::create({0, 0, 0, 0});
    if (titleLabel) {
        titleLabel->addSubview(sexImageView);
    }
    // The tap handler ends up held by a view that this controller owns, so a strong pointer in it
    // would keep the screen alive for good.
    auto weak = std::weak_ptr<CVXIndividualQRCodeViewController>(
        std::static_pointer_cast<CVXIndividualQRCodeViewController>(shared_from_this()));
    if (qrcodeImageView) {
        // UIKit image views ignore touches by default; without this the tap recognizer would never
        // fire.
        qrcodeImageView->setUserInteractionEnabled(true);
        auto tap = UITapGestureRecognizer::create();
        tap->addHandler([weak](UIGestureRecognizer&) {
            if (auto self = weak.lock()) {
                self->qrcodeImageViewTap();
            }
        });
        qrcodeImageView->addGestureRecognizer(tap);
    }
    // The order of these titles fixes the indexes that customActionSheet tests: 0 saves, 1 scans.
    // Cancel is 2 and matches neither branch, so a new title must not be put in front without
    // changing the tests there.
    customActionSheet_ = CVXCustomActionSheet::create(
        weak, std::nullopt,
        {localizedString("STR_PICK_PHOTO_SAVE"), localizedString("STR_PICK_SCAN"),
         localizedString("STR_CANCEL")});
}

// Fills in what depends on the target. Without one, the title, hint and avatar stay as the scene
// made them. The sex icon and hint are set only for a user, the hint alone for a group, and a
// target of another type gets just the avatar and name.
void CVXIndividualQRCodeViewController::p_initViewData() {
    if (!target_) {
        return;
    }
    auto descriptor = target_->descriptor();
    if (headImageView) {
        headImageView->setImage(descriptor && descriptor->avatar()
                                    ? UIImage::withBitmap(descriptor->avatar(), 2)
                                    : nullptr);
    }
    if (titleLabel) {
        titleLabel->setText(descriptor && descriptor->name() ? *descriptor->name() : "");
    }
    if (target_->type() == kCVXTargetTypeUser) {
        navigationItem().setTitle("我的二维码");
        // Missing account info counts as 0, which like any value other than 1 or 2 leaves the icon
        // empty.
        const int64_t sex = accountInfo_ ? accountInfo_->property("sex").toInt64() : 0;
        auto icon = sex == 1   ? UIImage::named("male")
                    : sex == 2 ? UIImage::named("female")
                               : nullptr;
        sexImageView->setImage(icon);
        if (icon && titleLabel) {
            const CGSize size = icon->size();
            // The measured width is that of the name set above, so the text must be assigned
            // before this point.
            const double textW = c_sizeOfConstrainedHeight(*titleLabel).width;
            const double w = UIViewExtension::width(*titleLabel);
            const double h = UIViewExtension::height(*titleLabel);
            // Places the icon 5 points after the name, provided the label centres its text. With a
            // label 200 wide and a name 80 wide, the name ends at (200 + 80) / 2 = 140 and the
            // icon starts at (80 + 200 + 10) / 2 = 145.
            sexImageView->setFrame(
                {(textW + w + 10) / 2, (h - size.height) / 2, size.width, size.height});
        }
        if (tipInfoLabel) {
            tipInfoLabel->setText("扫一扫上面的二维码, 加我好友哦");
        }
    } else if (target_->type() == kCVXTargetTypeGroup) {
        navigationItem().setTitle("群二维码");
        if (tipInfoLabel) {
            tipInfoLabel->setText("扫一扫上面的二维码, 加入该群");
        }
    }
}

void CVXIndividualQRCodeViewController::p_initBarcode() {
    auto text = target_ ? CVXQRCodeLinkText(*target_) : std::nullopt;
    if (!text || !qrcodeImageView) {
        return;
    }
    auto code =
        platform::device::encodeQRCode(*text, kCodePixels, platform::device::kQRCodeLibraryMargin);
    if (!code) {
        return;
    }
    // Set only once the code has been encoded, so codeText() stays empty whenever no code is
    // drawn.
    codeText_ = *text;
    qrcodeImageView->setImage(code);
}

void CVXIndividualQRCodeViewController::backButtonAction() {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}

void CVXIndividualQRCodeViewController::saveButtonAction() {
    if (customActionSheet_) {
        customActionSheet_->showCustomActionSheet();
    }
}

void CVXIndividualQRCodeViewController::qrcodeImageViewTap() {
    saveButtonAction();
}

void CVXIndividualQRCodeViewController::customActionSheet(CVXCustomActionSheet&, long index) {
    if (index == 0) {
        auto image = qrcodeImageView ? qrcodeImageView->image() : nullptr;
        if (!image) {
            // Nothing drawn (a target of another kind): nothing to save.
            imageDidFinishSaving(platform::device::PhotoLibraryError{
                platform::device::PhotoLibrary::kErrorWriteFailed, "no code"});
            return;
        }
        // The album may answer after the screen has been left; the toast is then dropped.
        auto weak = std::weak_ptr<CVXIndividualQRCodeViewController>(
            std::static_pointer_cast<CVXIndividualQRCodeViewController>(shared_from_this()));
        platform::device::PhotoLibrary().writeImageToSavedPhotosAlbum(
            image, [weak](std::optional<platform::device::PhotoLibraryError> error) {
                if (auto self = weak.lock()) {
                    self->imageDidFinishSaving(error);
                }
            });
    } else if (index == 1) {
        // The first scanner from the bottom of the stack, found by its class name.
        if (auto* nav = navigationController()) {
            for (const auto& screen : nav->viewControllers()) {
                if (platform::uikit::ClassRegistry::isKindOfClass(*screen,
                                                                  "CVXQRCodeViewController")) {
                    nav->popToViewController(screen.get(), true);
                    // Leaving here keeps the segue below from opening a second scanner on top of
                    // the one just popped to.
                    return;
                }
            }
        }
        // Reached when there is no navigation controller or its stack holds no scanner.
        performSegueWithIdentifier(kScanSegue, static_cast<UIResponder*>(nullptr));
    }
}

// An empty optional means the picture was saved. Only the presence of an error is looked at, so
// its code and text never reach the user.
void CVXIndividualQRCodeViewController::imageDidFinishSaving(
    const std::optional<platform::device::PhotoLibraryError>& error) {
    lastToast_ =
        c_toastShowMessage(*this, localizedString(error ? "STR_SAVE_FAIL" : "STR_SAVE_SUCCESS"));
}
