/*
 * Builds the card overlay in code and registers it under a nib name, so that loadHidden can fetch
 * it like any other nib. The overlay owns its two card panels as subviews and keeps only weak
 * pointers to them for showing and hiding. It starts with everything hidden; a screen reveals the
 * overlay and then one card, and the close button of that card hides both again, which restores
 * the starting state for the next opening.
 */
#include "ui/account/CVXLoginInfoView.h"

namespace {

std::shared_ptr<UIView> card(CVXLoginInfoView& owner, const std::string& title, int64_t closeTag) {
    // In the middle of whatever screen the overlay covers.
    CGRect screen = UIScreen::mainScreen().bounds();
    // On a 375 by 667 screen the 260 by 300 panel starts at 57.5, 183.5. The position is worked
    // out once, here, and is not updated if the screen bounds change.
    auto panel =
        UIView::create({(screen.size.width - 260) / 2, (screen.size.height - 300) / 2, 260, 300});
    panel->setBackgroundColor(UIColor::whiteColor());
    auto picture = UIImageView::create({10, 40, 240, 200});
    picture->setImage(UIImage::named(
        closeTag == CVXLoginInfoView::kCloseShipCardTag ? "login_shipcard" : "login_cabincard"));
    picture->setBackgroundColor(UIColor::rgba(0.85, 0.9, 0.95));
    panel->addSubview(picture);
    auto label = UILabel::create({10, 8, 240, 24});
    label->setText(title);
    label->setTextAlignment(NSTextAlignment::Center);
    panel->addSubview(label);
    auto close = UIButton::buttonWithType(UIButtonType::Custom);
    close->setFrame({80, 250, 100, 40});
    close->setTitle(std::string("关闭"), platform::uikit::ControlStateNormal);
    close->setTitleColor(UIColor::tintColor(), platform::uikit::ControlStateNormal);
    close->setTag(closeTag);
    // The overlay owns the panel, the panel its button and the button this handler, so a strong
    // pointer back to the overlay would form a cycle and keep them all alive.
    std::weak_ptr<UIView> weak = owner.ptr();
    close->addHandler(
        [weak](UIControl& sender, uint32_t) {
            if (auto self = std::static_pointer_cast<CVXLoginInfoView>(weak.lock())) {
                self->closeButtonAcrtion(static_cast<UIButton&>(sender));
            }
        },
        platform::uikit::ControlEventTouchUpInside);
    panel->addSubview(close);
    return panel;
}

const platform::uikit::NibRegistrar loginInfoNib("LoginInfo", [](UIResponder*) {
    auto view = std::make_shared<CVXLoginInfoView>(UIScreen::mainScreen().bounds());
    view->setBackgroundColor(UIColor::rgba(0, 0, 0, 0.6));
    auto ship = card(*view, "船卡", CVXLoginInfoView::kCloseShipCardTag);
    auto cabin = card(*view, "房卡", CVXLoginInfoView::kCloseCabinCardTag);
    view->addSubview(ship);
    view->addSubview(cabin);
    view->shipCardView = ship;
    view->cabinCardView = cabin;
    return std::vector<UIView::Ptr>{view};
});

}  // namespace

std::shared_ptr<CVXLoginInfoView> CVXLoginInfoView::loadHidden() {
    auto views = platform::uikit::Nib::loadNibNamed("LoginInfo", nullptr);
    // An empty nib or a first view of another type gives null, so callers must check before using
    // the overlay.
    auto view = views.empty() ? nullptr : std::dynamic_pointer_cast<CVXLoginInfoView>(views[0]);
    if (!view) {
        return nullptr;
    }
    view->setFrame(UIScreen::mainScreen().bounds());
    view->setHidden(true);
    view->isShowShipCardView(false);
    view->isShowCabinCardView(false);
    return view;
}

// Needs the card pointers to be set already, which the nib's builder does before it returns the
// view.
void CVXLoginInfoView::awakeFromNib() {
    for (const auto& panel : {shipCardView.lock(), cabinCardView.lock()}) {
        if (panel) {
            panel->layer().setCornerRadius(10);
        }
    }
}

void CVXLoginInfoView::isShowShipCardView(bool show) {
    if (auto panel = shipCardView.lock()) {
        panel->setHidden(!show);
    }
}

void CVXLoginInfoView::isShowCabinCardView(bool show) {
    if (auto panel = cabinCardView.lock()) {
        panel->setHidden(!show);
    }
}

void CVXLoginInfoView::closeButtonAcrtion(UIButton& sender) {
    setHidden(true);
    if (sender.tag() == kCloseShipCardTag) {
        isShowShipCardView(false);
    } else if (sender.tag() == kCloseCabinCardTag) {
        isShowCabinCardView(false);
    }
}
