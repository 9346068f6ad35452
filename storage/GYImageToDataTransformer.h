// A reversible value transformer between images and their PNG bytes, for a
// stored attribute that holds an image. Stateless and thread-safe.
#pragma once

#include <memory>
#include <optional>

#include "platform/image/Image.h"
#include "value/CVXValue.h"

class GYImageToDataTransformer {
public:
    static bool allowsReverseTransformation() { return true; }
    static CVXValue::Type transformedValueClass() { return CVXValue::Type::Bytes; }

    // The PNG bytes of the image; nothing for no image or a failed encoding.
    std::optional<CVXValue::Bytes> transformedValue(
        const std::shared_ptr<platform::image::Image>& image) const;
    // The image the bytes hold; null when they hold none.
    std::shared_ptr<platform::image::Image> reverseTransformedValue(
        const CVXValue::Bytes& data) const;
};
