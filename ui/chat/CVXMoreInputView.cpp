/*
 * Lays out a row of round buttons chosen by the conversation's kind, moves the panel between a
 * shown and a hidden frame at its parent's bottom edge, and turns taps into delegate calls. A call
 * button reports to the delegate directly. A photo button opens a picker, whose result goes
 * through deliverImages to the serial queue and back to the main queue before the delegate gets
 * it. The callbacks hold the panel weakly through shared_from_this, so it must already be owned by
 * a shared_ptr when buttons are made or photos delivered.
 */
#include "ui/chat/CVXMoreInputView.h"

#include "core/CVXInteractionTarget.h"
#include "platform/foundation/Bundle.h"
#include "platform/uikit/Screen.h"
#include "ui/shell/CVXPhotoPicking.h"
#include "ui/shell/CVXScreenHelpers.h"
#include "ui/widgets/CVXImageExtensions.h"
#include "ui/widgets/CVXViewExtensions.h"

namespace {

// Channels come as 0 to 255 and are divided into fractions, so 200 becomes about 0.78.
UIColor moreRgb(double r, double g, double b) {
    return UIColor::rgba(r / 255, g / 255, b / 255);
}

// The screen the pickers are presented from: the key window's root.
UIViewController* presenter() {
    // Null without a key window or a root controller; p_openPicker then does nothing.
    auto* window = UIWindow::keyWindow();
    return window ? window->rootViewController().get() : nullptr;
}

}  // namespace

std::shared_ptr<CVXMoreInputView> CVXMoreInputView::initWithSuperView(
    const std::shared_ptr<UIView>& superView) {
    CGRect parent = superView ? superView->frame() : CGRect{};
    auto panel =
        std::make_shared<CVXMoreInputView>(CGRect{0, parent.maxY(), parent.size.width, kHeight});
    // Kept weakly: the parent holds the panel as a subview, and a strong pointer back would keep
    // both alive.
    panel->superView_ = superView;
    if (superView) {
        superView->addSubview(panel);
    }
    return panel;
}

// The queue is serial, so batches of photos are prepared one at a time, in the order deliverImages
// was called.
CVXMoreInputView::CVXMoreInputView(const CGRect& frame)
    : UIView(frame),
      moreInputViewQueue_(platform::dispatch::Queue::createSerial("queue.more.input")) {
    setBackgroundColor(UIColor::whiteColor());
    layer().setBorderWidth(0.5);
    layer().setBorderColor(moreRgb(200, 200, 200));
}

std::shared_ptr<UIButton> CVXMoreInputView::p_button(const char* icon, const char* textKey,
                                                     double x, void (CVXMoreInputView::*action)()) {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setFrame({x, 13, 50, 80});
    auto disc = UIImageView::create({0, 0, 50, 50});
    disc->setBackgroundColor(moreRgb(180, 180, 180));
    // Half the disc's side of 50, which makes it a circle; the clipping cuts the icon to it.
    disc->layer().setCornerRadius(25);
    disc->setClipsToBounds(true);
    disc->setImage(UIImage::named(icon));
    // The disc and the label take no touches themselves, so a tap on either reaches the button
    // beneath.
    disc->setUserInteractionEnabled(false);
    button->addSubview(disc);
    auto label = UILabel::create({0, 50, 50, 32});
    label->setFont(UIFont::systemFontOfSize(12.5));
    label->setTextAlignment(NSTextAlignment::Center);
    label->setTextColor(moreRgb(180, 180, 180));
    label->setNumberOfLines(2);
    label->setText(platform::foundation::localizedString(textKey));
    label->setUserInteractionEnabled(false);
    button->addSubview(label);
    // The panel owns the button and the button owns its handler, so a strong capture would be a
    // cycle.
    std::weak_ptr<CVXMoreInputView> weak =
        std::static_pointer_cast<CVXMoreInputView>(shared_from_this());
    button->addHandler(
        [weak, action](UIControl&, uint32_t) {
            if (auto self = weak.lock()) {
                ((*self).*action)();
            }
        },
        platform::uikit::ControlEventTouchUpInside);
    addSubview(button);
    buttons_.push_back(button);
    return button;
}

void CVXMoreInputView::configureForTargetType(CVXFourCC targetType, bool allowImage) {
    // The first call decides: a later one with another type or permission changes nothing.
    if (configured_) {
        return;
    }
    configured_ = true;
    // Four equal columns, each button centred in its own: a width of 320 gives a margin of 15 and
    // buttons at 15, 95, 175 and 255.
    const double m = (bounds().size.width / 4 - 50) / 2;
    double x = m;
    // Hands out the next column only when a button is really made, so left-out buttons leave no
    // gap: without photos the first call button stands in the first column.
    auto next = [&] {
        double at = x;
        x += 50 + 2 * m;
        return at;
    };
    const bool photos =
        allowImage && (targetType == kCVXTargetTypeUser || targetType == kCVXTargetTypePublic ||
                       targetType == kCVXTargetTypeGroup);
    if (photos) {
        takePhotoButton_ =
            p_button("chat_more_icon1", "STR_TAKE_PHOTO", next(), &CVXMoreInputView::takePhoto);
        pickPhotoButton_ =
            p_button("chat_more_icon2", "STR_PICK_PHOTO", next(), &CVXMoreInputView::pickPhoto);
    }
    // The user type gets both call buttons, the public type only the telephone one, and a group
    // none.
    if (targetType == kCVXTargetTypeUser) {
        callMobileButton_ =
            p_button("chat_more_icon3", "STR_CALL_MOBLIE", next(), &CVXMoreInputView::callMobile);
        callTelPhoneButton_ = p_button("chat_more_icon4", "STR_CALL_TELPHONE", next(),
                                       &CVXMoreInputView::callTelPhone);
    } else if (targetType == kCVXTargetTypePublic) {
        callTelPhoneButton_ =
            p_button("chat_more_icon3", "STR_CALL_PHONE", next(), &CVXMoreInputView::callTelPhone);
    }
}

// For a parent at y 0 with height 568, the panel lies at 457 when shown and at 568, just below the
// edge, when hidden. Once the parent is gone the answer is the present frame, so a move leads
// nowhere.
CGRect CVXMoreInputView::p_targetFrame(bool shown) const {
    auto parent = superView_.lock();
    if (!parent) {
        return frame();
    }
    const CGRect f = frame();
    return shown ? CGRect{0, parent->frame().size.height - kHeight, f.size.width, kHeight}
                 : CGRect{0, parent->frame().maxY(), parent->frame().size.width, kHeight};
}

void CVXMoreInputView::show() {
    setFrame(p_targetFrame(true));
}
void CVXMoreInputView::hide() {
    setFrame(p_targetFrame(false));
}
void CVXMoreInputView::showWithKeyboardNotification() {
    p_moveWithKeyboardNotification(true);
}
void CVXMoreInputView::hideWithKeyboardNotification() {
    p_moveWithKeyboardNotification(false);
}

void CVXMoreInputView::p_moveWithKeyboardNotification(bool shown) {
    c_moveWithKeyboardNotification(*this, p_targetFrame(shown));
}

void CVXMoreInputView::p_openPicker(bool camera) {
    const auto& pickers = CVXInstalledPhotoPickers();
    const auto& open = camera ? pickers.takeWithCamera : pickers.pickFromAlbums;
    auto* from = presenter();
    // Either may be missing: no picker installed for this source, or no screen to present from.
    if (!open || !from) {
        return;
    }
    // The picker may outlast the panel; its photos are then dropped.
    std::weak_ptr<CVXMoreInputView> weak =
        std::static_pointer_cast<CVXMoreInputView>(shared_from_this());
    open(*from, [weak, camera](std::vector<CVXPickedImage> photos) {
        if (auto self = weak.lock()) {
            self->deliverImages(std::move(photos), camera);
        }
    });
}

void CVXMoreInputView::takePhoto() {
    p_openPicker(true);
}

void CVXMoreInputView::pickPhoto() {
    p_openPicker(false);
}

void CVXMoreInputView::callMobile() {
    // The local pointer keeps the delegate alive until the call returns.
    if (auto d = delegate(); d && d->answers("moreViewDidSelectedMakeCallToMoblie:")) {
        d->moreViewDidSelectedMakeCallToMoblie(*this);
    }
}

void CVXMoreInputView::callTelPhone() {
    if (auto d = delegate(); d && d->answers("moreViewDidSelectedMakeCallToTelPhone:")) {
        d->moreViewDidSelectedMakeCallToTelPhone(*this);
    }
}

std::shared_ptr<UIImage> CVXMoreInputView::cameraImageByCompressed(
    const std::shared_ptr<UIImage>& photo) {
    if (!photo) {
        return nullptr;
    }
    // The screen's size in points: the thumbnail scales by the screen's scale.
    const CGSize screen = UIScreen::mainScreen().bounds().size;
    const CGSize size = photo->size();
    // Guards the divisions below; such an image is returned as it is.
    if (size.width <= 0 || size.height <= 0) {
        return photo;
    }
    // On a 320 by 568 screen a 3000 by 4000 photo gets a target of 320 by about 427, and a 4000 by
    // 3000 one about 757 by 568. A square counts as wide. Nothing limits the factor, so a smaller
    // photo gets a target larger than itself.
    CGSize target = size.height > size.width
                        ? CGSize{screen.width, size.height * screen.width / size.width}
                        : CGSize{size.width * screen.height / size.height, screen.height};
    return c_thumbnailWithSize(photo, target);
}

void CVXMoreInputView::deliverImages(std::vector<CVXPickedImage> photos, bool fromCamera) {
    // Asked before any work, so no overlay appears when nobody would take the images.
    auto d = delegate();
    if (!d || !d->answers("moreView:didSelectedImages:")) {
        return;
    }
    auto overlay = c_progressShowWindowWithMessage(
        platform::foundation::localizedString("STR_OPERATE_WAITING"));
    std::weak_ptr<CVXMoreInputView> weak =
        std::static_pointer_cast<CVXMoreInputView>(shared_from_this());
    moreInputViewQueue_->async([weak, overlay, photos = std::move(photos), fromCamera]() mutable {
        std::vector<std::shared_ptr<UIImage>> prepared;
        for (auto& photo : photos) {
            // Each photo is a function that yields its image, so the reading happens here, off the
            // main queue.
            auto image = photo ? photo() : nullptr;
            if (!image) {
                continue;
            }
            // Turned first, so the scaling compares the upright image's sides. Album photos keep
            // their size.
            auto upright = c_imageUsingUpOrientation(image);
            prepared.push_back(fromCamera ? cameraImageByCompressed(upright) : upright);
        }
        // Views and the delegate belong to the main queue. The list may be empty if no photo gave
        // an image, and is handed over even then.
        platform::dispatch::mainQueue()->async([weak, overlay, prepared = std::move(prepared)] {
            // Removed before the panel is looked at, so the overlay goes away even if the panel
            // has died meanwhile.
            if (overlay) {
                overlay->removeFromSuperview();
            }
            auto self = weak.lock();
            // Looked up again, because the delegate may have changed or gone during the
            // preparation.
            auto d = self ? self->delegate() : nullptr;
            if (d && d->answers("moreView:didSelectedImages:")) {
                d->moreViewDidSelectedImages(*self, prepared);
            }
        });
    });
}
