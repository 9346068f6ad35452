// The scenes of storyboard "Individual" for QR codes: the code screen and
// the scanner, with their outlets, tags, actions and segue. Layout and
// captions are this file's; the screens rely on the outlets and tags.
#include "platform/uikit/Storyboard.h"
#include "ui/personal/CVXIndividualQRCodeViewController.h"
#include "ui/personal/CVXPersonalLayout.h"
#include "ui/personal/CVXQRCodeViewController.h"
#include "ui/shell/CVXViewController.h"
#include "ui/widgets/CVXSceneParts.h"
#include "ui/widgets/CVXViewExtensions.h"

namespace {

using platform::graphics::TextAlignment;
using platform::uikit::ClassRegistrar;
using platform::uikit::ControlStateNormal;
using platform::uikit::Scene;
using platform::uikit::SceneRegistrar;
using platform::uikit::SegueKind;

// Height of the bar strip at the top of both screens. The code card starts 24 points under it, at
// 88, and the scanner's capture area starts right at 64 and takes the rest of the screen.
constexpr double kBars = 64;

using cvxscene::weakOf;

// The bar's back arrow (and, when given, a text item on the right).
template <class T>
void bars(T& c, const std::string& title, const std::string& rightTitle = {},
          void (T::*right)() = nullptr) {
    // The handlers below are stored in the screen's own navigation item, so they hold the screen
    // weakly. A strong capture would make the screen keep itself alive, and its destructor would
    // not run.
    auto weak = weakOf(c);
    c.navigationItem().setTitle(title);
    CVXInstallBackButton(c, [weak] {
        if (auto self = weak.lock()) {
            self->backButtonAction();
        }
    });
    // A null method means no right item, which is how the scanner calls this. The item gets no
    // target and an empty action name, so a tap reaches the screen through the handler alone.
    if (right != nullptr) {
        auto item = UIBarButtonItem::withTitle(rightTitle,
                                               platform::uikit::BarButtonItemStyle::Plain, {}, "");
        item->setHandler([weak, right](UIBarButtonItem&) {
            if (auto self = weak.lock()) {
                ((*self).*right)();
            }
        });
        c.navigationItem().setRightBarButtonItem(item);
    }
}

// Creates the views and fills the outlets. The labels start with empty text and the head image and
// code views without a picture.
void buildCode(CVXIndividualQRCodeViewController& c) {
    const double w = c_screenWidth();
    auto background = UIImageView::withImage(UIImage::named("background"));
    background->setFrame(c.view()->bounds());
    c.view()->addSubview(background);
    bars(c, "", "保存", &CVXIndividualQRCodeViewController::saveButtonAction);
    const double pw = w - 40;
    // The card leaves 20 points free at each side. On a screen 320 wide pw is 280, so the head
    // image starts at x 110 and the 240-point code at x 20. The tip line ends at 380, which leaves
    // 16 points to the card's lower edge.
    c.qrBackgroundView = UIView::create({20, kBars + 24, pw, 396});
    c.qrBackgroundView->setBackgroundColor(UIColor::whiteColor());
    c.headImageView = UIImageView::create({(pw - 60) / 2, 14, 60, 60});
    c.headImageView->setBackgroundColor(UIColor::rgba(8 / 255.0, 160 / 255.0, 222 / 255.0));
    c.titleLabel =
        CVXPersonalLabel({10, 80, pw - 20, 24}, "", 17,
                         UIColor::rgba(51 / 255.0, 51 / 255.0, 51 / 255.0), TextAlignment::Center);
    c.qrcodeImageView = UIImageView::create({(pw - 240) / 2, 112, 240, 240});
    c.tipInfoLabel = CVXPersonalLabel({10, 360, pw - 20, 20}, "", 13, UIColor::rgba(0.5, 0.5, 0.5),
                                      TextAlignment::Center);
    // These four go into the card and not into the screen's view, because their frames count from
    // the card's corner.
    for (const auto& v : std::initializer_list<std::shared_ptr<UIView>>{
             c.headImageView, c.titleLabel, c.qrcodeImageView, c.tipInfoLabel}) {
        c.qrBackgroundView->addSubview(v);
    }
    c.view()->addSubview(c.qrBackgroundView);
}

// The scan frame, the hint and both buttons are children of captureView, so their y counts from
// below the bar: the frame's 76 is 140 on the screen. Code that needs screen positions has to add
// captureView's origin, as the scanner's viewWillAppear does.
void buildScanner(CVXQRCodeViewController& c) {
    const double w = c_screenWidth();
    const double h = UIScreen::mainScreen().bounds().size.height;
    c.view()->setBackgroundColor(UIColor::blackColor());
    bars(c, "扫一扫");
    // The capture area under the bar; the scan frame in its upper part.
    c.captureView = UIView::create({0, kBars, w, h - kBars});
    c.captureView->setBackgroundColor(UIColor::clearColor());
    // Has the same frame as captureView, because the dimming picture is drawn in captureView's
    // size and coordinates and must cover it point for point.
    c.captureBackgroudImageView = UIImageView::create({0, kBars, w, h - kBars});
    // The frame is a square: on a screen 320 wide its side is 280, it spans y 76 to 356 in the
    // capture area, and the hint starts at 368.
    const double side = w - 40;
    c.scanRectView = UIView::create({20, 76, side, side});
    c.scanRectView->layer().setBorderWidth(1);
    c.scanRectView->layer().setBorderColor(UIColor::rgba(0, 1, 228 / 255.0));
    c.captureView->addSubview(c.scanRectView);
    auto hint = CVXPersonalLabel({0, 76 + side + 12, w, 20}, "将二维码放入框内, 即可自动扫描", 13,
                                 UIColor::white(1, 0.8), TextAlignment::Center);
    c.captureView->addSubview(hint);
    auto weak = weakOf(c);
    // Captures c by reference, which is fine only because it is called within this function; the
    // tap handler outlives the call and so takes the weak pointer. Both buttons share one action,
    // which tells them apart by tag. On a screen 320 wide they start at x 30 and 170 with 20
    // points between them, and end 30 points above the bottom.
    auto next = [&](int64_t tag, double x, const std::string& title) {
        auto b = UIButton::buttonWithType(platform::uikit::ButtonType::Custom);
        b->setFrame({x, h - kBars - 70, 120, 40});
        b->setTag(tag);
        b->setTitle(title, ControlStateNormal);
        b->setTitleColor(UIColor::whiteColor(), ControlStateNormal);
        b->setBackgroundColor(UIColor::rgba(0, 0, 0, 0.3));
        b->addHandler(
            [weak](UIControl& sender, uint32_t) {
                if (auto self = weak.lock()) {
                    self->nextButtonAction(sender);
                }
            },
            platform::uikit::ControlEventTouchUpInside);
        c.captureView->addSubview(b);
    };
    next(CVXQRCodeViewController::kPickPhotoTag, w / 2 - 130, "相册");
    next(CVXQRCodeViewController::kMyCodeTag, w / 2 + 10, "我的二维码");
    // The dimming image goes in first, so that the frame, the hint and the buttons lie above it.
    c.view()->addSubview(c.captureBackgroudImageView);
    c.view()->addSubview(c.captureView);
}

// Storyboard and screen names are plain strings that must agree in several places: the segue's
// destination is the name registered for the scanner just below, and the scanner's
// nextButtonAction asks for this scene by its name.
const SceneRegistrar registerCode("Individual", "IndividualQRCodeViewController",
                                  Scene::of<CVXIndividualQRCodeViewController>(
                                      buildCode, {{CVXIndividualQRCodeViewController::kScanSegue,
                                                   "QRCodeViewController", SegueKind::Push}}));
const SceneRegistrar registerScanner("Individual", "QRCodeViewController",
                                     Scene::of<CVXQRCodeViewController>(buildScanner));

const ClassRegistrar<CVXIndividualQRCodeViewController> registerCodeClass(
    "CVXIndividualQRCodeViewController");
const ClassRegistrar<CVXQRCodeViewController> registerScannerClass("CVXQRCodeViewController");

}  // namespace
