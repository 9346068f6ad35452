/*
 * Draws the recording overlay and switches it between two looks. The constructor makes the
 * pictures and loads the meter images, but adds only the text label; setSpeakState puts in the
 * pictures of the current state. show enters the send state before attaching the overlay to the
 * weakly held parent, and setSpeakPower then swaps the meter image as levels arrive.
 */
#include "ui/chat/CVXSpeakStateView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/foundation/Bundle.h"

std::shared_ptr<CVXSpeakStateView> CVXSpeakStateView::initWithSuperView(
    const std::shared_ptr<UIView>& superView) {
    // A parent of 375 by 600 puts the overlay at (112.5, 225). Without a parent it lands at (0,
    // 0), and show has nothing to add it to.
    CGSize size = superView ? superView->bounds().size : CGSize{kSide, kSide};
    auto view = std::make_shared<CVXSpeakStateView>(
        CGRect{(size.width - kSide) / 2, (size.height - kSide) / 2, kSide, kSide});
    view->superView_ = superView;
    return view;
}

CVXSpeakStateView::CVXSpeakStateView(const CGRect& frame) : UIView(frame) {
    setBackgroundColor(UIColor::rgba(0, 0, 0, 0.4));
    layer().setCornerRadius(10);
    layer().setMasksToBounds(true);
    textLabel_ = UILabel::create({10, 120, 130, 25});
    textLabel_->setFont(UIFont::boldSystemFontOfSize(13));
    textLabel_->setTextColor(UIColor::whiteColor());
    textLabel_->setTextAlignment(NSTextAlignment::Center);
    textLabel_->layer().setCornerRadius(6);
    textLabel_->layer().setMasksToBounds(true);
    addSubview(textLabel_);
    recordingImageView_ = UIImageView::create({35, 25, 50, 99});
    recordingImageView_->setImage(UIImage::named("record_recording"));
    cannelImageView_ = UIImageView::create({25, 25, 100, 100});
    cannelImageView_->setImage(UIImage::named("record_cancel"));
    signalImageView_ = UIImageView::create({94, 50, 18, 61});
    // The image names count from 001 to 008 while the array counts from 0, so index 0 holds
    // "recording_signal001".
    for (size_t i = 0; i < kLevels; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "recording_signal%03zu", i + 1);
        powerImageArray_[i] = UIImage::named(name);
    }
}

void CVXSpeakStateView::show() {
    setSpeakState(kCVXSpeakStateSend);
    if (auto view = superView_.lock()) {
        view->addSubview(ptr());
    }
}

void CVXSpeakStateView::hide() {
    removeFromSuperview();
}

// Removed pictures survive because the members share ownership, so the meter comes back with its
// last image. A code other than the two known ones is stored but leaves the look as it was, and
// levels are then ignored.
void CVXSpeakStateView::setSpeakState(CVXFourCC state) {
    currentState_ = state;
    if (state == kCVXSpeakStateCancel) {
        textLabel_->setBackgroundColor(UIColor::rgba(1, 0, 0, 0.5));
        textLabel_->setText(platform::foundation::localizedString("STR_FINGER_RELEASE"));
        recordingImageView_->removeFromSuperview();
        signalImageView_->removeFromSuperview();
        addSubview(cannelImageView_);
    } else if (state == kCVXSpeakStateSend) {
        textLabel_->setBackgroundColor(UIColor::clearColor());
        textLabel_->setText(platform::foundation::localizedString("STR_FINGER_SLIDE_UP"));
        cannelImageView_->removeFromSuperview();
        addSubview(recordingImageView_);
        addSubview(signalImageView_);
    }
}

void CVXSpeakStateView::setSpeakPower(float power) {
    if (currentState_ != kCVXSpeakStateSend) {
        return;
    }
    // A level below 0 or not a number shows the lowest picture, one of 1
    // or more the highest.
    double level = std::isnan(power) ? 0.0 : std::clamp(double(power), 0.0, 1.0);
    // A level of 0.5 gives index 4; a level of 1 gives 8, which the minimum brings back to 7. NaN
    // must be replaced beforehand, as converting it to int is undefined.
    int index = std::min(int(level * kLevels), int(kLevels) - 1);
    levelIndex_ = index;
    signalImageView_->setImage(powerImageArray_[size_t(index)]);
}
