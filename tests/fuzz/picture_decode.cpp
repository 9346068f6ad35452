#include <cstdint>
#include <string_view>

#include "platform/image/Image.h"

// One input read as a picture from outside: the decoder ends, refuses it or
// answers a bitmap within the pixel limit whose samples can all be read.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using platform::image::Image;
    auto image = Image::fromData(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!image) {
        return 0;
    }
    const uint64_t pixels = uint64_t(image->width()) * uint64_t(image->height());
    if (image->width() <= 0 || image->height() <= 0 || pixels > Image::maxPixels()) {
        __builtin_trap();
    }
    if (image->rgbaData().size() != pixels * 4) {
        __builtin_trap();
    }
    return 0;
}
