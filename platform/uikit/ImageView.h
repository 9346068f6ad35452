// An image view: an image (or its highlighted one) placed by the content mode,
// and a sequence of animation images shown in turn by the main queue's clock
// (no timer runs, so nothing keeps a test waiting). Main queue only.
#pragma once

#include <memory>
#include <vector>

#include "platform/graphics/Image.h"
#include "platform/uikit/View.h"

namespace platform::uikit {

using graphics::Image;
using ImagePtr = std::shared_ptr<Image>;

class ImageView : public View {
public:
    static std::shared_ptr<ImageView> create(const Rect& frame = {}) {
        return std::make_shared<ImageView>(frame);
    }
    static std::shared_ptr<ImageView> withImage(ImagePtr image);
    explicit ImageView(const Rect& frame = {});

    const ImagePtr& image() const { return image_; }
    void setImage(ImagePtr image);
    const ImagePtr& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(ImagePtr image);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool h);

    const std::vector<ImagePtr>& animationImages() const { return animationImages_; }
    void setAnimationImages(std::vector<ImagePtr> images) { animationImages_ = std::move(images); }
    double animationDuration() const;
    void setAnimationDuration(double d) { animationDuration_ = d; }
    int animationRepeatCount() const { return repeatCount_; }
    void setAnimationRepeatCount(int n) { repeatCount_ = n; }
    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;
    // The image shown now (an animation frame while animating).
    ImagePtr displayedImage() const;

    Size sizeThatFits(Size size) const override;
    // Where an image of `imageSize` lands in `bounds` under the content mode.
    static Rect placeImage(Size imageSize, const Rect& bounds, ContentMode mode);
    void draw(graphics::Context& context, const Rect& rect) override;

private:
    ImagePtr image_;
    ImagePtr highlightedImage_;
    bool highlighted_ = false;
    std::vector<ImagePtr> animationImages_;
    double animationDuration_ = 0;
    int repeatCount_ = 0;
    bool animating_ = false;
    double startedAt_ = 0;
};

}  // namespace platform::uikit
