/*
 * Draws up to five pictures as overlapping circles on a ring and merges them into one square
 * image. The constructor of KXCircularAvatar lays out the items, giving each a frame, a bite
 * direction and a clip angle. The first avatarImage call then has the items draw themselves on
 * canvases of their own and puts these onto the background. Items and composite both keep what
 * they drew, so an item's geometry has to be set before its first drawing.
 */
#include "modules/groups/KXCircularAvatar.h"

#include <cmath>

#include "platform/image/Canvas.h"

namespace {

using platform::image::Canvas;

constexpr double kPi = 3.141592653589793;

double radians(double degrees) {
    return degrees * kPi / 180;
}

// Scratch memory of one thread's composites: a square drawn again and again
// would otherwise take fresh pages from the system for every drawing.
struct Scratch {
    std::vector<uint32_t> pixels;
    platform::image::Image::Bytes rgba;
};

// Rounds a size up to whole pixels, at least 1. The small subtraction absorbs floating-point
// noise: 105.26 gives 106, but 100.0000001 gives 100 and not 101.
int pixels(double points) {
    return std::max(1, static_cast<int>(std::ceil(points - 1e-6)));
}

}  // namespace

KXCircularAvatarItem::KXCircularAvatarItem(Rect frame, CVXImageRef image)
    : frame_(frame),
      image_(std::move(image)),
      cycleRadius_((frame.width - 0) * 0.5),
      centerPoint_{frame.width * 0.5, frame.height * 0.5} {}

KXCircularAvatarItem::~KXCircularAvatarItem() = default;

// The circle without the part within the clip angle of the bite's direction,
// closed by an arc of a circle of the same radius centred beyond the edge:
// that arc meets the item's circle exactly at the two ends.
const Canvas& KXCircularAvatarItem::p_canvas() {
    if (canvas_) {
        return *canvas_;
    }
    canvas_ = std::make_unique<Canvas>(pixels(frame_.width), pixels(frame_.height));
    const double rotate = radians(rotateAngle_);
    const double clip = radians(cycleClipAngle_);
    const double rho = cycleRadius_;
    const Point c = centerPoint_;
    // Two circles of equal radius rho cross at the clip angle on either side of the line between
    // their centres when these are 2 * rho * cos(clip) apart. At the default 35 degrees that is
    // about 1.64 * rho.
    const double biteX = c.x + 2 * rho * std::cos(clip) * std::cos(rotate);
    const double biteY = c.y + 2 * rho * std::cos(clip) * std::sin(rotate);
    // The first arc goes the long way round, 290 degrees at a clip of 35. The second begins where
    // the first ends and leads back to its start, so the outline closes; changing one pair of
    // angles alone would break that.
    canvas_->clipToArcs({{c.x, c.y, rho, rotate - clip, rotate + clip - 2 * kPi, false},
                         {biteX, biteY, rho, rotate + kPi - clip, rotate + kPi + clip, true}});
    if (image_ && image_->width() > 0 && image_->height() > 0) {
        // Scaled by the image library to about the circle's size first: the
        // picture's samples are converted for drawing only at the size drawn.
        const int side = pixels(2 * rho);
        CVXImageRef scaled = image_;
        if (image_->width() > side || image_->height() > side) {
            // When scaling gives no image, the full-size picture is drawn instead.
            if (auto smaller = image_->scaledToSize(side, side)) {
                scaled = smaller;
            }
        }
        const double inset = cycleStroke_ * 0.5;
        canvas_->drawImage(*scaled, inset, inset, 2 * rho, 2 * rho);
    }
    return *canvas_;
}

CVXImageRef KXCircularAvatarItem::itemImage() {
    if (!itemImage_) {
        itemImage_ = p_canvas().image();
    }
    return itemImage_;
}

KXCircularAvatar::KXCircularAvatar(Size size, std::vector<CVXImageRef> images)
    : images_(std::move(images)), size_(size), centerPoint_{size.width * 0.5, size.height * 0.5} {
    avatarItems_.reserve(images_.size());
    p_layout();
}

// Places the items from the width alone, so the size is expected to be square.
void KXCircularAvatar::p_layout() {
    const size_t n = images_.size();
    if (n == 0) {
        return;
    }
    const double w = size_.width;
    const double c = w * 0.5;
    struct Place {
        double x, y, angle;
    };
    std::vector<Place> places;
    float r = 0;
    if (n == 1) {
        r = static_cast<float>(w * 0.5);
        places = {{c, c, 0}};
    } else {
        // The divisor sets how far neighbours overlap. For three pictures and a width of 200, r is
        // 48.8 and d 51.2, so neighbouring centres lie 88.7 apart; the bite's centre lies 79.9
        // away, which leaves a gap of about 8.8 between the circles.
        const double divisor = n == 2 ? 3.8 : n == 3 ? 4.1 : n == 4 ? 4.5 : 5;
        r = static_cast<float>(w / divisor);
        const auto d = static_cast<float>(c - r);
        const auto e = static_cast<float>(d * 0.7071067811865475);
        const float o = r + d;
        const double D = d, E = e;
        // Offsets are from the ring's centre. From three items up, each angle points at the next
        // item and the last one's back at the first, so reordering places means recomputing
        // angles.
        switch (n) {
            case 2:
                places = {{-E, -E, 45}, {E, E, 0}};
                break;
            case 3:
                places = {{0, -D, 120},
                          {-0.8660254037844387 * D, 0.49999999999999994 * D, 0},
                          {0.8660254037844387 * D, 0.49999999999999994 * D, -120}};
                break;
            case 4:
                places = {{-E, -E, 90}, {-E, E, 0}, {E, E, -90}, {E, -E, -180}};
                break;
            default:
                places = {{0, -D, 144},
                          {-0.9510565162951535 * D, -0.3090169943749474 * D, 72},
                          {-0.5877852522924732 * D, 0.8090169943749473 * D, 0},
                          {0.5877852522924732 * D, 0.8090169943749473 * D, -72},
                          {0.9510565162951535 * D, -0.3090169943749474 * D, -144}};
                break;
        }
        for (auto& place : places) {
            place.x += o;
            place.y += o;
        }
    }
    // Runs over the places, not the images: pictures after the fifth get no item.
    for (size_t i = 0; i < places.size(); ++i) {
        const double radius = r;
        KXCircularAvatarItem::Rect frame{places[i].x - radius, places[i].y - radius, 2 * radius,
                                         2 * radius};
        auto item = std::make_unique<KXCircularAvatarItem>(frame, images_[i]);
        item->setCycleRadius(radius);
        item->setRotateAngle(static_cast<float>(places[i].angle));
        // A clip angle of 1 leaves a practically whole circle. Of two pictures only the first
        // gives way to the other.
        if (n == 1 || (n == 2 && i == 1)) {
            item->setCycleClipAngle(1);
        }
        avatarItems_.push_back(std::move(item));
    }
}

CVXImageRef KXCircularAvatar::avatarImage() {
    if (avatarImage_) {
        return avatarImage_;
    }
    if (images_.size() == 1) {
        avatarImage_ = images_.front();
        return avatarImage_;
    }
    thread_local Scratch scratch;
    Canvas canvas(pixels(size_.width), pixels(size_.height), &scratch.pixels);
    // With no images this background is the whole result.
    canvas.fillRect(0, 0, size_.width, size_.height, 1, 1, 1, 0.8);
    for (const auto& item : avatarItems_) {
        const auto& frame = item->frame();
        canvas.drawCanvas(item->p_canvas(), frame.x, frame.y, frame.width, frame.height);
    }
    avatarImage_ = canvas.image(scratch.rgba);
    return avatarImage_;
}
