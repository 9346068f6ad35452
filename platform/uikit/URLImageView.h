// An image view that shows a picture from an http or https address: a
// placeholder at once, the picture when it has come and decoded, nothing
// changed when the load fails or is cancelled or another address was set
// since. Decoded pictures are kept in a memory cache shared by all such
// views, bounded by their pixel bytes, so a picture seen before shows at
// once. Other schemes (file:// above all) are refused and never read.
// Main queue only; the cache is thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/uikit/ImageView.h"

namespace platform::uikit {

class URLImageCache {
public:
    static URLImageCache& shared();
    explicit URLImageCache(size_t capacityBytes = 32u << 20);
    ~URLImageCache();
    ImagePtr imageForURL(const std::string& url);
    void setImage(const std::string& url, ImagePtr image);
    void removeAll();
    size_t costBytes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class URLImageView : public ImageView {
public:
    static std::shared_ptr<URLImageView> create(const Rect& frame = {}) {
        return std::make_shared<URLImageView>(frame);
    }
    using ImageView::ImageView;

    // Shows `placeholder` (when given) and loads the address; false when the
    // address is refused (the placeholder stays).
    bool setImageWithURL(const std::string& url, ImagePtr placeholder = nullptr);
    // Forgets the load under way; the image shown stays.
    void cancelImageLoad();
    const std::string& imageURL() const { return url_; }
    bool isLoadingImage() const { return loading_; }
    // Told true when a load starts and false when it ends, fails or is
    // cancelled (a spinner over the view, say).
    void setLoadingHandler(std::function<void(bool loading)> handler) {
        loadingHandler_ = std::move(handler);
    }
    std::chrono::milliseconds timeout() const { return timeout_; }
    void setTimeout(std::chrono::milliseconds t) { timeout_ = t; }

private:
    void p_setLoading(bool loading);

    std::string url_;
    std::function<void(bool)> loadingHandler_;
    uint64_t generation_ = 0;
    bool loading_ = false;
    std::chrono::milliseconds timeout_{15000};
};

}  // namespace platform::uikit
