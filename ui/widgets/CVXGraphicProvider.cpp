#include "ui/widgets/CVXGraphicProvider.h"

#include <algorithm>

const std::shared_ptr<CVXGraphicProvider>& CVXGraphicProvider::sharedProvider() {
    static const std::shared_ptr<CVXGraphicProvider> shared =
        std::make_shared<CVXGraphicProvider>();
    return shared;
}

std::shared_ptr<const platform::foundation::RegularExpression>
CVXGraphicProvider::emotionRegularExpression() {
    std::call_once(once_, [this] {
        regularExpression_ = platform::foundation::RegularExpression::create(R"(\[\w+\])");
    });
    return regularExpression_;
}

std::shared_ptr<platform::graphics::Image> CVXGraphicProvider::emotionImageForKey(
    const std::string& key) {
    std::string name = key;
    name.erase(
        std::remove_if(name.begin(), name.end(), [](char c) { return c == '[' || c == ']'; }),
        name.end());
    return platform::graphics::Image::named(name);
}
