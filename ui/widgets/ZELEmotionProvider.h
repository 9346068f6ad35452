// What an emotion label asks of the one who knows its pictures: the pattern
// of the tokens drawn as inline images, and the image of one token.
#pragma once

#include <memory>
#include <string>

#include "platform/foundation/Text.h"
#include "platform/graphics/Image.h"

class ZELEmotionProvider {
public:
    virtual ~ZELEmotionProvider() = default;
    // Null when the provider has no usable pattern.
    virtual std::shared_ptr<const platform::foundation::RegularExpression>
    emotionRegularExpression() = 0;
    // The picture of a token as the pattern found it; null when there is none.
    virtual std::shared_ptr<platform::graphics::Image> emotionImageForKey(
        const std::string& key) = 0;
};
