#pragma once

#include <memory>
#include <vector>

#include "core/CVXDescriptor.h"

namespace platform::image {
class Canvas;
}

// One member picture clipped to a circle with a circular bite facing its
// neighbour. Its picture is drawn once, on first request; property changes
// after that have no effect on it.
class KXCircularAvatarItem {
public:
    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
    };
    struct Point {
        double x = 0, y = 0;
    };

    KXCircularAvatarItem(Rect frame, CVXImageRef image);
    ~KXCircularAvatarItem();
    KXCircularAvatarItem(const KXCircularAvatarItem&) = delete;
    KXCircularAvatarItem& operator=(const KXCircularAvatarItem&) = delete;

    const Rect& frame() const { return frame_; }
    double cycleStroke() const { return cycleStroke_; }
    void setCycleStroke(double v) { cycleStroke_ = v; }
    double cycleRadius() const { return cycleRadius_; }
    void setCycleRadius(double v) { cycleRadius_ = v; }
    // Degrees.
    double rotateAngle() const { return rotateAngle_; }
    void setRotateAngle(double v) { rotateAngle_ = v; }
    double cycleClipAngle() const { return cycleClipAngle_; }
    void setCycleClipAngle(double v) { cycleClipAngle_ = v; }
    Point centerPoint() const { return centerPoint_; }

    CVXImageRef itemImage();

private:
    friend class KXCircularAvatar;
    const platform::image::Canvas& p_canvas();

    Rect frame_;
    CVXImageRef image_;
    double cycleStroke_ = 0;
    double cycleRadius_;
    double rotateAngle_ = 90;
    double cycleClipAngle_ = 35;
    Point centerPoint_;
    std::unique_ptr<platform::image::Canvas> canvas_;
    CVXImageRef itemImage_;
};

// Up to five member pictures on a ring inside a square, on translucent white:
// the picture of a private group without a logo. Not thread-safe; one owner
// draws it.
class KXCircularAvatar {
public:
    struct Size {
        double width = 0, height = 0;
    };
    KXCircularAvatar(Size size, std::vector<CVXImageRef> images);

    // With exactly one image that image itself; otherwise the composite.
    // Made on the first call, the same image afterwards.
    CVXImageRef avatarImage();
    const std::vector<std::unique_ptr<KXCircularAvatarItem>>& avatarItems() const {
        return avatarItems_;
    }

private:
    void p_layout();

    std::vector<CVXImageRef> images_;
    Size size_;
    KXCircularAvatarItem::Point centerPoint_;
    std::vector<std::unique_ptr<KXCircularAvatarItem>> avatarItems_;
    CVXImageRef avatarImage_;
};
