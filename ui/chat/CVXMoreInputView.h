// The panel under the chat input bar's more button: round buttons for a
// camera photo, an album photo, an in-app call and a telephone call, chosen
// by the conversation's kind and whether images may be sent. Photos are
// prepared on the panel's own queue ("queue.more.input") and handed to the
// delegate as images; the call buttons only report the choice. The pickers
// open through the shell's photo contract. Main queue only, except the
// preparation; the view and the delegate are held weakly.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "core/CVXFourCC.h"
#include "platform/dispatch/Queue.h"
#include "platform/uikit/UIKitNames.h"
#include "ui/shell/CVXPhotoPicking.h"

class CVXMoreInputView;

// Every operation is optional: the panel calls one only when `answers` names
// it ("moreView:didSelectedImages:", "moreViewDidSelectedMakeCallToMoblie:",
// "moreViewDidSelectedMakeCallToTelPhone:").
class CVXMoreInputViewDelegate {
public:
    virtual ~CVXMoreInputViewDelegate() = default;
    virtual bool answers(std::string_view operation) const = 0;
    virtual void moreViewDidSelectedImages(CVXMoreInputView&,
                                           const std::vector<std::shared_ptr<UIImage>>&) {}
    virtual void moreViewDidSelectedMakeCallToMoblie(CVXMoreInputView&) {}
    virtual void moreViewDidSelectedMakeCallToTelPhone(CVXMoreInputView&) {}
};

class CVXMoreInputView : public UIView {
public:
    static constexpr double kHeight = 111;

    // Below the view's bottom edge, added to it; no buttons yet.
    static std::shared_ptr<CVXMoreInputView> initWithSuperView(
        const std::shared_ptr<UIView>& superView);
    explicit CVXMoreInputView(const CGRect& frame);

    // Makes and places the buttons once, for the target kind; `allowImage`
    // says whether images may be sent.
    void configureForTargetType(CVXFourCC targetType, bool allowImage);

    void show();
    void hide();
    // The same, animated like the system keyboard and announced with the
    // keyboard's frame-change notice; nothing when already there.
    void showWithKeyboardNotification();
    void hideWithKeyboardNotification();

    void setDelegate(std::weak_ptr<CVXMoreInputViewDelegate> d) { delegate_ = std::move(d); }
    std::shared_ptr<CVXMoreInputViewDelegate> delegate() const { return delegate_.lock(); }

    // The button actions.
    void takePhoto();
    void pickPhoto();
    void callMobile();
    void callTelPhone();

    // A camera photo as sent: scaled to the screen's pixels on its shorter
    // side... on the screen's width when taller than wide, else its height.
    static std::shared_ptr<UIImage> cameraImageByCompressed(const std::shared_ptr<UIImage>& photo);
    // Hands the chosen photos to the delegate as images: the waiting overlay
    // goes on the key window first, then the panel's queue reads each photo,
    // turns it upright and (from the camera) scales it; a photo that gives
    // no image is left out.
    void deliverImages(std::vector<CVXPickedImage> photos, bool fromCamera);

    // The buttons shown, in order (tests and the walk).
    const std::vector<std::shared_ptr<UIButton>>& buttons() const { return buttons_; }
    UIButton* takePhotoButton() const { return takePhotoButton_.get(); }
    UIButton* pickPhotoButton() const { return pickPhotoButton_.get(); }
    UIButton* callMobileButton() const { return callMobileButton_.get(); }
    UIButton* callTelPhoneButton() const { return callTelPhoneButton_.get(); }
    const platform::dispatch::QueuePtr& moreInputViewQueue() const { return moreInputViewQueue_; }

private:
    // Presents the camera or the album picker through the shell's contract.
    void p_openPicker(bool camera);
    CGRect p_targetFrame(bool shown) const;
    void p_moveWithKeyboardNotification(bool shown);
    std::shared_ptr<UIButton> p_button(const char* icon, const char* textKey, double x,
                                       void (CVXMoreInputView::*action)());

    std::weak_ptr<UIView> superView_;
    platform::dispatch::QueuePtr moreInputViewQueue_;
    bool configured_ = false;
    std::vector<std::shared_ptr<UIButton>> buttons_;
    std::shared_ptr<UIButton> takePhotoButton_, pickPhotoButton_, callMobileButton_,
        callTelPhoneButton_;
    std::weak_ptr<CVXMoreInputViewDelegate> delegate_;
};
