/*
 * Strips the brackets from a token and looks up the bundle picture of the remaining name,
 * remembering results in a bounded cache. One mutex covers the search, the load and the insertion,
 * so concurrent callers cannot load the same name twice while it is cached.
 */
#include "ui/widgets/CVXGraphicProvider.h"

#include <algorithm>
#include <mutex>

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
    // Each measured or drawn text asks again for its pictures: decoded once.
    std::lock_guard lock(mutex_);
    if (auto it = images_.find(name); it != images_.end()) {
        return it->second;
    }
    auto image = platform::graphics::Image::named(name);
    // Server texts may name any word: the memory stays bounded.
    if (images_.size() >= kCachedImages) {
        // At 256 names the whole cache is dropped before the new one goes in. Pictures already
        // handed out live on through their shared pointers.
        images_.clear();
    }
    images_.emplace(name, image);
    return image;
}
