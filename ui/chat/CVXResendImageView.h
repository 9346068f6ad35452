// The confirmation of a pasted image: a dimmed full-screen view with a box
// that previews the general pasteboard's image and the buttons 取消 and 发送,
// shown in a window of its own above the status bar. Both buttons hide that
// window; 发送 first hands the image to the receiver. Main queue only; the
// receiver is held weakly.
#pragma once

#include <memory>
#include <vector>

#include "platform/uikit/UIKitNames.h"

class CVXResendImagesReceiver {
public:
    virtual ~CVXResendImagesReceiver() = default;
    virtual void showResendImages(const std::vector<std::shared_ptr<UIImage>>& images) = 0;
};

class CVXResendImageView : public UIView {
public:
    // The level of its window: one above the status bar's.
    static constexpr double kWindowLevel = UIWindow::kStatusBarLevel + 1;

    // Null when the general pasteboard holds no image.
    static std::shared_ptr<CVXResendImageView> init();
    explicit CVXResendImageView(const CGRect& frame);

    // Reads the pasteboard's image again and previews it.
    void resetImage();
    void cancelAction();
    void sendAction();
    void setDelegate(std::weak_ptr<CVXResendImagesReceiver> d) { delegate_ = std::move(d); }

    const std::shared_ptr<UIImage>& resendImage() const { return resendImage_; }
    UIView& imageAlertView() const { return *imageAlertView_; }
    UIImageView& imageView() const { return *imageView_; }
    UIButton& cancelButton() const { return *cancelButton_; }
    UIButton& sendButton() const { return *sendButton_; }

private:
    void p_build();
    std::shared_ptr<UIImage> resendImage_;
    std::shared_ptr<UIView> imageAlertView_, bottomView_;
    std::shared_ptr<UIImageView> imageView_;
    std::shared_ptr<UIButton> cancelButton_, sendButton_;
    std::weak_ptr<CVXResendImagesReceiver> delegate_;
};
