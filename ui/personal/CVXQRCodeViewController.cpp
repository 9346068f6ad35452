/*
 * Turns a decoded QR text, from the live camera or from a picked photo, into a single navigation.
 * Both sources meet in p_parseBarcode, which drops texts that do not belong to this ship and
 * queues the rest on the main queue, where the user or group method looks the identifier up and
 * moves on. pushRequest_ is shared by those two methods and lets one code through per appearance.
 * viewDidLoad has to create the scanner and the preview layer before the appearance methods run,
 * since these use them without a null test. The scene's views, in contrast, are tested before use.
 */
#include "ui/personal/CVXQRCodeViewController.h"

#include <cfloat>
#include <string_view>

#include "channels/request/CVXChannelContext.h"
#include "core/CVXAuthorizationIdentifier.h"
#include "core/CVXQRCodeLink.h"
#include "core/CorvexManager.h"
#include "modules/account/CVXAccountManager.h"
#include "modules/groups/CVXGroupManager.h"
#include "modules/users/CVXUserManager.h"
#include "platform/device/Camera.h"
#include "platform/device/SystemSound.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Bundle.h"
#include "platform/graphics/ImageContext.h"
#include "platform/uikit/AlertView.h"
#include "ui/personal/CVXIndividualQRCodeViewController.h"
#include "ui/shell/CVXBarsTableLayout.h"
#include "ui/shell/CVXScreenContracts.h"
#include "ui/shell/CVXScreenHelpers.h"
#include "ui/widgets/CVXSceneParts.h"
#include "ui/widgets/CVXViewExtensions.h"

namespace {

using cvxscene::weakOf;

using platform::device::AuthorizationStatus;
using platform::device::Camera;

// A code acts only for someone of this ship: a passenger of our own server
// or a group of its group service.
bool namesOurShip(const CVXInteractionTarget& target) {
    auto me = CVXCurrentIdentity(CorvexManager::sharedInstance().get());
    const std::string peer = me ? me->peer : std::string();
    // The host is what follows the last '@': "a@b" gives "b". The test for npos is needed because
    // npos + 1 wraps to 0 and would pass the whole text off as a host. With no identity or no '@'
    // the host is empty. The view points into peer, which therefore has to live until the call
    // below is done.
    const size_t at = peer.rfind('@');
    const std::string_view userHost =
        at == std::string::npos ? std::string_view() : std::string_view(peer).substr(at + 1);
    return CVXQRCodeNamesShip(target, userHost,
                              CVXChannelContext::groupServiceAddress(
                                  CVXChannelContext::current().environmentVariables()));
}

}  // namespace

// The scanner is shared with the preview layer and handed out by barcodeCapture(), so it can
// outlive this screen; its delegate and observer are detached here. It is null when the view was
// never loaded.
CVXQRCodeViewController::~CVXQRCodeViewController() {
    if (barcodeCapture_) {
        barcodeCapture_->setDelegate({});
        barcodeCapture_->setFrameObserver(nullptr);
    }
}

// p_setupView makes the scan frame clip before the scan line is added to it. With no manager
// accountManager_ stays null, and nextButtonAction allows for that.
void CVXQRCodeViewController::viewDidLoad() {
    CVXViewController::viewDidLoad();
    auto manager = CorvexManager::sharedInstance();
    accountManager_ = manager ? manager->accountManager() : nullptr;
    p_setupView();
    p_setupBarcodeCapture();
    p_setupScanLineImageView();
}

void CVXQRCodeViewController::p_setupView() {
    for (int64_t tag : {kPickPhotoTag, kMyCodeTag}) {
        if (auto* v = view()->viewWithTag(tag)) {
            // Half the height as radius gives round ends: 20 for the scene's 40-point buttons.
            v->layer().setCornerRadius(UIViewExtension::height(*v) / 2);
            v->layer().setBorderWidth(1);
            v->layer().setBorderColor(UIColor::whiteColor());
        }
    }
    if (scanRectView) {
        // Clipping hides the scan line while it waits above the frame and after it has run out at
        // the bottom.
        scanRectView->setClipsToBounds(true);
        scanRectView->setBackgroundColor(UIColor::clearColor());
    }
}

void CVXQRCodeViewController::p_setupBarcodeCapture() {
    barcodeCapture_ = platform::device::QRScanner::create();
    barcodeCapture_->setFocusMode(2);
    barcodeCapture_->setRotation(90);
    previewLayer_ = platform::uikit::CapturePreviewLayer::layerWithScanner(barcodeCapture_);
    previewLayer_->setFrame(view()->bounds());
    // The camera's picture lies under every subview.
    view()->layer().addSublayer(previewLayer_);
    // The preview layer was added last and would cover the views, so they are raised again. The
    // order counts: the dimming image first, then captureView, which ends on top with the frame
    // and the buttons.
    if (captureBackgroudImageView) {
        view()->bringSubviewToFront(captureBackgroudImageView.get());
    }
    if (captureView) {
        view()->bringSubviewToFront(captureView.get());
    }
}

void CVXQRCodeViewController::p_setupScanLineImageView() {
    if (!scanRectView) {
        return;
    }
    scanLineImageView = UIImageView::withImage(UIImage::named("scan_line"));
    // The line waits one line height above the frame, at y -14, where clipping hides it.
    scanLineImageView->setFrame(
        {0, -kScanLineHeight, UIViewExtension::width(*scanRectView), kScanLineHeight});
    scanRectView->addSubview(scanLineImageView);
}

void CVXQRCodeViewController::viewWillAppear(bool animated) {
    CVXViewController::viewWillAppear(animated);
    // Opens the way for the next code, for instance after coming back from a page that a code had
    // opened.
    pushRequest_ = 0;
    CVXHideMainTabBar(*this);
    // The camera runs only while the scanner shows.
    barcodeCapture_->setDelegate(weakOf(*this));
    previewLayer_->setFrame(view()->bounds());
    // The scan frame in the preview's points (the preview covers the view):
    // what shows inside the frame is what is read.
    if (scanRectView && captureView) {
        // The frame's origin is relative to captureView, so that view's origin is added. With the
        // scene's layout on a screen 320 wide, (20, 76) plus (0, 64) gives a read area at (20,
        // 140), 280 by 280.
        CGRect r = scanRectView->frame();
        r.origin.y += captureView->frame().origin.y;
        r.origin.x += captureView->frame().origin.x;
        barcodeCapture_->setPreviewSize(view()->bounds().size);
        barcodeCapture_->setScanRect(r);
    }
    p_startScanLineAnimation();
}

void CVXQRCodeViewController::viewDidAppear(bool animated) {
    CVXViewController::viewDidAppear(animated);
    p_drawDimming();
    checkCameraAuthorization();
}

void CVXQRCodeViewController::viewWillDisappear(bool animated) {
    CVXViewController::viewWillDisappear(animated);
    barcodeCapture_->setDelegate({});
    if (scanLineImageView && scanRectView) {
        // Back to the start position, because the animation begins from wherever the line is. Left
        // at the bottom, it would have no way to travel at the next appearance.
        scanLineImageView->setFrame(
            {0, -kScanLineHeight, UIViewExtension::width(*scanRectView), kScanLineHeight});
    }
}

void CVXQRCodeViewController::p_startScanLineAnimation() {
    if (!scanLineImageView || !scanRectView) {
        return;
    }
    // Changes made between begin and commit are animated, so setting y once moves the line from
    // -14 to the frame's height. For a frame of 280 that is 294 points in 1.5 seconds at even
    // speed. FLT_MAX makes the repeat endless in practice.
    UIView::beginAnimations("animation.scan");
    UIView::setAnimationCurve(platform::uikit::AnimationCurve::Linear);
    UIView::setAnimationRepeatCount(FLT_MAX);
    UIView::setAnimationDuration(1.5);
    UIViewExtension::setY(*scanLineImageView, UIViewExtension::height(*scanRectView));
    UIView::commitAnimations();
}

// Black at 0.4 over the capture area, clear inside the scan frame.
void CVXQRCodeViewController::p_drawDimming() {
    if (!captureView || !scanRectView || !captureBackgroudImageView) {
        return;
    }
    const CGSize size = captureView->bounds().size;
    platform::graphics::ImageContext image(size);
    auto* context = image.context();
    if (!context) {
        return;
    }
    const CGRect hole = scanRectView->frame();
    context->setFillColor(platform::graphics::Color::rgba(0, 0, 0, 0.4));
    // Four strips surround the hole and must not overlap, as black at 0.4 laid twice would be
    // darker. For an area of 320 by 504 and a hole from (20, 76) to (300, 356), they are 76 high
    // on top, 148 high below, and 20 wide at each side.
    context->fillRect({0, 0, size.width, hole.minY()});
    context->fillRect({0, hole.maxY(), size.width, size.height - hole.maxY()});
    context->fillRect({0, hole.minY(), hole.minX(), hole.size.height});
    context->fillRect({hole.maxX(), hole.minY(), size.width - hole.maxX(), hole.size.height});
    captureBackgroudImageView->setImage(image.image());
}

void CVXQRCodeViewController::checkCameraAuthorization() {
    if (platform::device::isRefused(Camera::authorizationStatus())) {
        platform::uikit::AlertView::create(
            "", platform::foundation::localizedString("STR_CAMERA_VISIT_PROWER"), {}, "好")
            ->show();
    }
}

void CVXQRCodeViewController::backButtonAction() {
    if (auto* nav = navigationController()) {
        nav->popViewControllerAnimated(true);
    }
}

void CVXQRCodeViewController::nextButtonAction(UIView& sender) {
    if (sender.tag() == kPickPhotoTag) {
        // The picker is kept in a member so that it lives on after this method returns, while the
        // passenger chooses. The picture comes back through the delegate method below.
        picker_ = CVXCustomImagePickerController::customImagePickerControllerWithTarget(
            std::static_pointer_cast<CVXQRCodeViewController>(shared_from_this()));
        picker_->openLocalPhoto();
    } else if (sender.tag() == kMyCodeTag) {
        if (auto* nav = navigationController()) {
            // If a code screen for a user is already in the stack, go back to it and do not pile
            // up another one. The target type is checked because the same class can also show a
            // code that is not a user's.
            for (const auto& screen : nav->viewControllers()) {
                auto code = std::dynamic_pointer_cast<CVXIndividualQRCodeViewController>(screen);
                if (code && code->target() && code->target()->type() == kCVXTargetTypeUser) {
                    nav->popToViewController(code.get(), true);
                    return;
                }
            }
        }
        auto board = storyboard();
        auto screen = std::dynamic_pointer_cast<CVXIndividualQRCodeViewController>(
            board ? board->instantiateViewControllerWithIdentifier("IndividualQRCodeViewController")
                  : nullptr);
        if (!screen || !navigationController()) {
            return;
        }
        // Target and account info are handed over before the push, so the screen has them when it
        // comes up.
        if (accountManager_) {
            if (auto target = accountManager_->accountTarget()) {
                screen->setTarget(*target);
            }
            screen->setAccountInfo(accountManager_->accountInfo());
        }
        navigationController()->pushViewController(screen, true);
    }
}

void CVXQRCodeViewController::scannerDidDecode(platform::device::QRScanner&,
                                               const std::string& text) {
    p_parseBarcode(text);
}

void CVXQRCodeViewController::customImagePickerControllerDidFinishPickingMediaWithImage(
    CVXCustomImagePickerController&, const std::shared_ptr<platform::graphics::Image>& image) {
    if (image) {
        (void)p_decodeFromImage(*image);
    }
}

bool CVXQRCodeViewController::p_decodeFromImage(const platform::graphics::Image& image) {
    auto text = platform::device::decodeQRCode(image);
    if (!text) {
        return false;
    }
    p_parseBarcode(*text);
    return true;
}

bool CVXQRCodeViewController::p_parseBarcode(const std::string& text) {
    auto target = CVXQRCodeLinkTarget(text);
    if (!target || !namesOurShip(*target)) {
        return false;
    }
    // The work runs after this method has returned, so the block takes copies of the identifier
    // and the kind, and a weak pointer in case the screen is gone by then. The same code may be
    // decoded several times and queue several blocks; p_takePush sorts them out when they run.
    auto weak = weakOf(*this);
    const std::string identifier = *target->identifier();
    const bool user = target->type() == kCVXTargetTypeUser;
    platform::dispatch::mainQueue()->async([weak, identifier, user] {
        if (auto self = weak.lock()) {
            user ? self->p_navigateToUserDetailWithIdentifier(identifier)
                 : self->p_navigateToGroupDetailWithIdentifier(identifier);
        }
    });
    return true;
}

// Only the first code since the screen last appeared acts.
bool CVXQRCodeViewController::p_takePush() {
    // Counts before comparing: the first call makes it 1 and passes, the second makes it 2 and is
    // refused, and so on until viewWillAppear sets it back to 0.
    return ++pushRequest_ <= 1;
}

void CVXQRCodeViewController::p_playConfirmation() {
    platform::device::SystemSounds::play(kConfirmSound);
    platform::device::SystemSounds::play(platform::device::kSystemSoundID_Vibrate);
}

void CVXQRCodeViewController::p_navigateToUserDetailWithIdentifier(const std::string& identifier) {
    if (!p_takePush()) {
        return;
    }
    auto manager = CorvexManager::sharedInstance();
    auto users = manager ? manager->userManager() : nullptr;
    auto user = users ? users->userForIdentifier(identifier) : nullptr;
    if (!user) {
        return;
    }
    // My own code opens no profile but leads back to the root screen.
    if (user->isMe()) {
        if (auto* nav = navigationController()) {
            nav->popToRootViewControllerAnimated(true);
        }
    } else {
        CVXPushProfile(*this, 2, user);
    }
    // Reached only when the user was found, so an unknown identifier stays silent.
    p_playConfirmation();
}

void CVXQRCodeViewController::p_navigateToGroupDetailWithIdentifier(const std::string& identifier) {
    if (!p_takePush()) {
        return;
    }
    auto manager = CorvexManager::sharedInstance();
    auto groups = manager ? manager->groupManager() : nullptr;
    auto group = groups ? groups->groupForIdentifier(identifier) : nullptr;
    if (!group) {
        return;
    }
    // Ownership is tested first, so an owner who also counts as joined still gets the admin page.
    // Someone who is neither gets the visitor's page.
    const char* scene = group->isOwner()    ? "GroupAdminDetailTableViewController"
                        : group->isJoined() ? "GroupUserDetailTableViewController"
                                            : "GroupDetailViewController";
    auto page = c_storyBoard(*this, "Group", scene);
    if (page && navigationController()) {
        // The page gets its group before it is pushed, so that it does not come up without one.
        CVXGiveGroup(*page, group);
        navigationController()->pushViewController(page, true);
    }
    p_playConfirmation();
}
