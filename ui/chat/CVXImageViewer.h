// The full-screen picture: a window above the status bar's that grows out of
// the tapped thumbnail's rectangle (window coordinates) to the screen,
// fitted and centred; a double tap zooms to 2 and back, a single tap not
// followed by a second within 0.25 s shrinks it back into the thumbnail and
// hides it. One viewer for the run, reused for every picture. Main queue only.
#pragma once

#include <memory>

#include "platform/uikit/ScrollView.h"
#include "platform/uikit/UIKitNames.h"
#include "platform/uikit/Window.h"

class CVXImageViewer : public UIWindow, public UIScrollViewDelegate {
public:
    // Above the status bar's window level.
    static constexpr double kStatusBarWindowLevel = UIWindow::kStatusBarLevel;

    static std::shared_ptr<CVXImageViewer> defaultViewer();
    CVXImageViewer();
    ~CVXImageViewer() override;

    // Opens the picture from `initialFrame`. A picture without pixels (an
    // undecodable file) opens nothing and returns false.
    bool showWithImage(const std::shared_ptr<UIImage>& image, CGRect initialFrame);

    // The image's size in points (its pixels over the screen's scale)
    // enlarged to cover the screen, then shrunk to fit, centred.
    static CGRect p_defaultFrameForImage(const UIImage& image);

    std::shared_ptr<UIView> viewForZoomingInScrollView(UIScrollView&) override {
        return imageView_;
    }
    void scrollViewDidZoom(UIScrollView& scrollView) override;

    const std::shared_ptr<UIScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<UIImageView>& imageView() const { return imageView_; }
    CGRect initialFrame() const { return initialFrame_; }
    bool tapFlag() const { return tapFlag_; }
    bool tapDoubleFlag() const { return tapDoubleFlag_; }

private:
    std::shared_ptr<CVXImageViewer> p_self();
    void p_setUp();
    void p_handleSingleTap();
    void p_handleDoubleTap();
    void p_hide();

    std::shared_ptr<UIScrollView> scrollView_;
    std::shared_ptr<UIImageView> imageView_;
    CGRect initialFrame_;
    bool tapFlag_ = false;
    bool tapDoubleFlag_ = false;
    bool setUp_ = false;
};
