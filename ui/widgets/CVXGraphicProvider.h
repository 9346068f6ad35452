// The emotion provider of the schedule marks: a word in square brackets
// stands for the bundle picture of that name.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "ui/widgets/ZELEmotionProvider.h"

class CVXGraphicProvider : public ZELEmotionProvider {
public:
    // One per process, made by whichever thread asks first.
    static const std::shared_ptr<CVXGraphicProvider>& sharedProvider();

    std::shared_ptr<const platform::foundation::RegularExpression> emotionRegularExpression()
        override;
    // Every bracket is dropped, doubled and inner ones too: "[[sun]]" names "sun".
    std::shared_ptr<platform::graphics::Image> emotionImageForKey(const std::string& key) override;

private:
    static constexpr size_t kCachedImages = 256;
    std::once_flag once_;
    std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<platform::graphics::Image>> images_;
    std::shared_ptr<const platform::foundation::RegularExpression> regularExpression_;
};
