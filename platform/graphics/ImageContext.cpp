/*
 * Keeps a new bitmap current for the object's lifetime.
 */
#include "platform/graphics/ImageContext.h"

namespace platform::graphics {

ImageContext::ImageContext(Size size) : bitmap_(Bitmap::create(size, 1)) {
    if (bitmap_) {
        scope_ = std::make_unique<CurrentContextScope>(bitmap_->context());
    }
}

ImageContext::~ImageContext() {
    // The scope uses the bitmap's context, so it ends first.
    scope_.reset();
}

}  // namespace platform::graphics
