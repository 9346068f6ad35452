/*
 * Attaches a long press to a label and shows the shared edit menu for it, with the label as first
 * responder so that the menu's command comes back to it. Copying writes the text to the general
 * pasteboard; resending posts a notification that carries the label.
 */
#include "ui/widgets/CVXMenuLabel.h"

#include "platform/foundation/NotificationCenter.h"

std::shared_ptr<CVXMenuLabel> CVXMenuLabel::create(const CGRect& frame) {
    auto label = std::make_shared<CVXMenuLabel>(frame);
    label->p_attachTapHandler();
    return label;
}

CVXMenuLabel::CVXMenuLabel(const CGRect& frame) : UILabel(frame) {
    // These names must match the ones canPerformAction accepts and the one p_handleLongPress puts
    // in the menu.
    defineAction("copyLink:", [this](UIResponder* sender) { copyLink(sender); });
    defineAction("resendLink:", [this](UIResponder* sender) { resendLink(sender); });
    defineAction("forwardLink:", [this](UIResponder* sender) { forwardLink(sender); });
}

// A label loaded from a nib does not pass through create, so it gets its long press here.
void CVXMenuLabel::awakeFromNib() {
    UILabel::awakeFromNib();
    p_attachTapHandler();
}

void CVXMenuLabel::p_attachTapHandler() {
    setUserInteractionEnabled(true);
    auto press = UILongPressGestureRecognizer::create();
    std::weak_ptr<UIView> weak = ptr();
    press->addHandler([weak](UIGestureRecognizer&) {
        if (auto self = std::static_pointer_cast<CVXMenuLabel>(weak.lock())) {
            self->p_handleLongPress();
        }
    });
    addGestureRecognizer(press);
}

bool CVXMenuLabel::canPerformAction(const std::string& name, UIResponder*) const {
    return name == "copyLink:" || name == "resendLink:" || name == "forwardLink:";
}

void CVXMenuLabel::p_handleLongPress() {
    // Must come before the menu is shown, since the menu looks for its commands from the first
    // responder.
    becomeFirstResponder();
    auto& menu = platform::uikit::MenuController::sharedMenuController();
    menu.setMenuItems({{"复制", "copyLink:"}});
    // The rectangle has to be in the coordinates of the view passed with it: the frame belongs to
    // the superview, the bounds to the label.
    if (superview()) {
        menu.setTargetRect(frame(), superview());
    } else {
        menu.setTargetRect(bounds(), this);
    }
    menu.setMenuVisible(true, true);
}

void CVXMenuLabel::copyLink(UIResponder*) {
    platform::uikit::Pasteboard::generalPasteboard().setString(text());
}

void CVXMenuLabel::resendLink(UIResponder*) {
    std::shared_ptr<CVXMenuLabel> self = std::static_pointer_cast<CVXMenuLabel>(ptr());
    platform::foundation::NotificationCenter::defaultCenter().post(CVXMenuLabelResendNotification,
                                                                   CVXValue(self));
}

void CVXMenuLabel::forwardLink(UIResponder*) {}
