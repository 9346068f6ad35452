/*
 * Adds a title bar with a back button to the shared call screen, and refreshes the calls and the
 * missed count at each appearance. The base class runs first in both callbacks, and the back
 * button ends in backAction, which dismisses the screen.
 */
#include "ui/chat/calls/CVXCallMainViewController.h"

#include "platform/uikit/Storyboard.h"
#include "ui/shell/CVXMainTabBarController.h"

using platform::uikit::ControlEventTouchUpInside;
using platform::uikit::ControlStateNormal;

namespace {
const platform::uikit::SceneRegistrar registerSceneOfCVXCallMainViewController(
    "Call", "CallMainViewController", platform::uikit::Scene::of<CVXCallMainViewController>());
const platform::uikit::ClassRegistrar<CVXCallMainViewController>
    registerClassOfCVXCallMainViewController("CVXCallMainViewController");
}  // namespace

void CVXCallMainViewController::viewDidLoad() {
    CVXCallScreenBase::viewDidLoad();
    // The screen's own bar above the top buttons: back and the title.
    const double w = UIScreen::mainScreen().bounds().size.width;
    auto bar = UIView::create({0, 20, w, 44});
    // Equal margins of 60 points keep the title centred in the bar: 375 points of width leave it
    // 255.
    auto title = UILabel::create({60, 0, w - 120, 44});
    title->setText("拨打房间电话");
    title->setFont(UIFont::boldSystemFontOfSize(17));
    title->setTextColor(UIColor::whiteColor());
    title->setTextAlignment(platform::graphics::TextAlignment::Center);
    bar->addSubview(title);
    backButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    backButton_->setFrame({5, 0, 60, 44});
    backButton_->setTitle("返回", ControlStateNormal);
    backButton_->setTitleColor(UIColor::whiteColor(), ControlStateNormal);
    // The screen owns the button and the button its handler, so the handler holds the screen
    // weakly to avoid a cycle.
    std::weak_ptr<CVXCallMainViewController> weak =
        std::static_pointer_cast<CVXCallMainViewController>(shared_from_this());
    backButton_->addHandler(
        [weak](UIControl&, uint32_t) {
            if (auto self = weak.lock()) {
                self->backAction();
            }
        },
        ControlEventTouchUpInside);
    bar->addSubview(backButton_);
    view()->addSubview(bar);
}

void CVXCallMainViewController::viewWillAppear(bool animated) {
    CVXCallScreenBase::viewWillAppear(animated);
    // The cast gives null when there is no tab bar controller or it is of another class, and the
    // tab bar is then left alone.
    if (auto* tabs = dynamic_cast<CVXMainTabBarController*>(tabBarController())) {
        tabs->hideTabbarViewWithAnimate();
    }
    p_reloadLate(false);
    p_reloadMissCallNumber();
}

void CVXCallMainViewController::backAction() {
    dismissViewControllerAnimated(true);
}
