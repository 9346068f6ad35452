// An image context: a transparent bitmap of a size in points at scale 1 (one
// pixel per point), current on this thread while the object lives, so the
// operations that draw into the current context draw into it. The image it
// gives is a copy of what was drawn so far. One thread, one scope at a time.
#pragma once

#include <memory>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Image.h"

namespace platform::graphics {

class ImageContext {
public:
    explicit ImageContext(Size size);
    ~ImageContext();
    ImageContext(const ImageContext&) = delete;
    ImageContext& operator=(const ImageContext&) = delete;

    // Null for a size without pixels (nothing is current then).
    Context* context() { return bitmap_ ? &bitmap_->context() : nullptr; }
    std::shared_ptr<Image> image() const { return bitmap_ ? bitmap_->image() : nullptr; }
    const Bitmap* bitmap() const { return bitmap_.get(); }

private:
    std::unique_ptr<Bitmap> bitmap_;
    std::unique_ptr<CurrentContextScope> scope_;
};

}  // namespace platform::graphics
