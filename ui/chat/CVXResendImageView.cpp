/*
 * Shows the pasteboard's picture in a framed box and asks whether to send it. init takes the
 * picture, creates the view and lets p_build lay out the box, the preview and two buttons. The
 * buttons call cancelAction and sendAction through weak references; sendAction passes the picture
 * to the delegate and then ends the same way as cancelAction.
 */
#include "ui/chat/CVXResendImageView.h"

#include "platform/uikit/MenuController.h"

namespace {
UIColor rgb(double r, double g, double b) {
    return UIColor::rgba(r / 255, g / 255, b / 255);
}
}  // namespace

std::shared_ptr<CVXResendImageView> CVXResendImageView::init() {
    auto image = platform::uikit::Pasteboard::generalPasteboard().image();
    if (!image) {
        return nullptr;
    }
    // Building is kept out of the constructor because p_build calls shared_from_this, which needs
    // a shared_ptr that already owns the view.
    auto view = std::make_shared<CVXResendImageView>(UIScreen::mainScreen().bounds());
    view->resendImage_ = image;
    view->p_build();
    return view;
}

CVXResendImageView::CVXResendImageView(const CGRect& frame) : UIView(frame) {}

void CVXResendImageView::p_build() {
    const CGSize screen = bounds().size;
    setBackgroundColor(UIColor::rgba(0, 0, 0, 0.5));
    // On a 375 by 667 screen the box is 335 by 367 at (20, 150), the white frame in it 305 by 292
    // and the preview 299 by 286.
    const double boxW = screen.width - 40, boxH = screen.height - 300;
    imageAlertView_ =
        UIView::create({(screen.width - boxW) / 2, (screen.height - boxH) / 2, boxW, boxH});
    imageAlertView_->setBackgroundColor(rgb(245, 245, 245));
    imageAlertView_->layer().setCornerRadius(5);
    imageAlertView_->setClipsToBounds(true);
    addSubview(imageAlertView_);
    bottomView_ = UIView::create({15, 20, boxW - 30, boxH - 20 - 15 - 40});
    bottomView_->setBackgroundColor(UIColor::whiteColor());
    bottomView_->layer().setBorderWidth(1);
    bottomView_->layer().setBorderColor(rgb(220, 220, 220));
    imageAlertView_->addSubview(bottomView_);
    const CGSize bottom = bottomView_->bounds().size;
    imageView_ = UIImageView::create({3, 3, bottom.width - 6, bottom.height - 6});
    imageView_->setBackgroundColor(rgb(245, 245, 245));
    imageView_->setContentMode(platform::uikit::ContentMode::ScaleAspectFit);
    imageView_->setImage(resendImage_);
    bottomView_->addSubview(imageView_);

    // The view owns its buttons and they own their handlers, so a strong reference here would be a
    // cycle that keeps the view alive.
    std::weak_ptr<CVXResendImageView> weak =
        std::static_pointer_cast<CVXResendImageView>(shared_from_this());
    auto button = [&](const std::string& title, UIColor colour, CGRect frame, auto action) {
        auto b = UIButton::buttonWithType(UIButtonType::System);
        b->setFrame(frame);
        b->setTitle(title, platform::uikit::ControlStateNormal);
        b->setTitleColor(colour, platform::uikit::ControlStateNormal);
        b->layer().setBorderWidth(1);
        b->layer().setBorderColor(rgb(210, 210, 210));
        b->addHandler(
            [weak, action](UIControl&, uint32_t) {
                if (auto self = weak.lock()) {
                    ((*self).*action)();
                }
            },
            platform::uikit::ControlEventTouchUpInside);
        imageAlertView_->addSubview(b);
        return b;
    };
    cancelButton_ = button("取消", rgb(44, 44, 44), {-1, boxH - 40, boxW / 2 + 1, 40},
                           &CVXResendImageView::cancelAction);
    // The buttons overlap by one point so their borders fall on one line: in a 335-point box the
    // first ends at 167.5 and the second starts at 166.5. Their outer side borders lie beyond the
    // box and are clipped.
    const CGRect c = cancelButton_->frame();
    sendButton_ = button("发送", rgb(0, 240, 20),
                         {c.origin.x + c.size.width - 1, c.origin.y, boxW / 2 + 3, 40},
                         &CVXResendImageView::sendAction);
}

void CVXResendImageView::resetImage() {
    resendImage_ = platform::uikit::Pasteboard::generalPasteboard().image();
    imageView_->setImage(resendImage_);
}

void CVXResendImageView::cancelAction() {
    // This hides whatever directly holds the view, so the view must sit straight in its window.
    // Nothing is removed.
    if (auto* window = superview()) {
        window->setHidden(true);
    }
}

void CVXResendImageView::sendAction() {
    // The receiver may drop the last other reference to the view during the call, and cancelAction
    // still needs it afterwards.
    auto keep = ptr();
    if (auto receiver = delegate_.lock(); receiver && resendImage_) {
        receiver->showResendImages({resendImage_});
    }
    cancelAction();
}
