/*
 * Converts images to PNG bytes and back by handing both directions to the image class; a null
 * image gives no bytes.
 */
#include "storage/GYImageToDataTransformer.h"

std::optional<CVXValue::Bytes> GYImageToDataTransformer::transformedValue(
    const std::shared_ptr<platform::image::Image>& image) const {
    if (!image) {
        return std::nullopt;
    }
    return image->pngData();
}

std::shared_ptr<platform::image::Image> GYImageToDataTransformer::reverseTransformedValue(
    const CVXValue::Bytes& data) const {
    return platform::image::Image::fromData(data);
}
