/*
 * Shows pictures loaded by address and keeps decoded ones in a least-recently-used cache. A
 * request asks the shared cache first; on a miss it starts a download whose callback decodes on a
 * global queue, fills the cache, then hops to the main queue to touch the view. A new request or a
 * cancel raises the view's generation, and a result is shown only if the number it captured is
 * still current. One mutex guards the cache's list, index and cost, since both queues use them.
 */
#include "platform/uikit/URLImageView.h"

#include <list>
#include <mutex>
#include <unordered_map>

#include "platform/dispatch/Queue.h"
#include "platform/net/URLLoader.h"

namespace platform::uikit {

// byURL holds iterators into order, so the two must change together. List iterators stay valid
// while other entries are moved or erased.
struct URLImageCache::Impl {
    mutable std::mutex mutex;
    size_t capacity;
    size_t cost = 0;
    // Most recently used first.
    std::list<std::pair<std::string, ImagePtr>> order;
    std::unordered_map<std::string, decltype(order)::iterator> byURL;

    // Four bytes a pixel, widened before multiplying: 1000 by 500 pixels cost 2,000,000 bytes.
    static size_t costOf(const ImagePtr& image) {
        return static_cast<size_t>(image->pixelWidth()) *
               static_cast<size_t>(image->pixelHeight()) * 4;
    }
    void evict() {
        // A picture larger than the whole capacity pushes out the older entries and then itself,
        // so it is not kept.
        while (cost > capacity && !order.empty()) {
            cost -= costOf(order.back().second);
            // The key is read from the list node, so the index entry goes before the node.
            byURL.erase(order.back().first);
            order.pop_back();
        }
    }
};

URLImageCache& URLImageCache::shared() {
    // Never destroyed: a download that ends while the process exits still
    // finds the cache it fills.
    static auto* cache = new URLImageCache();
    return *cache;
}

URLImageCache::URLImageCache(size_t capacityBytes) : impl_(std::make_unique<Impl>()) {
    impl_->capacity = capacityBytes;
}

URLImageCache::~URLImageCache() = default;

ImagePtr URLImageCache::imageForURL(const std::string& url) {
    std::lock_guard lock(impl_->mutex);
    auto it = impl_->byURL.find(url);
    if (it == impl_->byURL.end()) {
        return nullptr;
    }
    // splice relinks the node in place, which keeps the iterator stored in byURL valid.
    impl_->order.splice(impl_->order.begin(), impl_->order, it->second);
    return it->second->second;
}

void URLImageCache::setImage(const std::string& url, ImagePtr image) {
    if (!image) {
        return;
    }
    std::lock_guard lock(impl_->mutex);
    // An entry being replaced gives its cost back first, or the address would be counted twice.
    if (auto it = impl_->byURL.find(url); it != impl_->byURL.end()) {
        impl_->cost -= Impl::costOf(it->second->second);
        impl_->order.erase(it->second);
        impl_->byURL.erase(it);
    }
    impl_->cost += Impl::costOf(image);
    impl_->order.emplace_front(url, std::move(image));
    impl_->byURL[url] = impl_->order.begin();
    impl_->evict();
}

void URLImageCache::removeAll() {
    std::lock_guard lock(impl_->mutex);
    impl_->order.clear();
    impl_->byURL.clear();
    impl_->cost = 0;
}

size_t URLImageCache::costBytes() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->cost;
}

bool URLImageView::setImageWithURL(const std::string& url, ImagePtr placeholder) {
    uint64_t gen = ++generation_;
    url_ = url;
    p_setLoading(false);
    if (!net::URLLoader::isLoadableURL(url)) {
        if (placeholder) {
            setImage(placeholder);
        }
        return false;
    }
    if (auto cached = URLImageCache::shared().imageForURL(url)) {
        setImage(cached);
        return true;
    }
    if (placeholder) {
        setImage(placeholder);
    }
    p_setLoading(true);
    std::weak_ptr<View> weak = ptr();
    // Decoded off the main queue; shown on it, if still wanted.
    net::URLLoader::shared().load(
        url, timeout_, dispatch::globalQueue(), [weak, gen, url](std::optional<std::string> data) {
            ImagePtr image = data ? graphics::Image::withData(*data) : nullptr;
            if (image) {
                // Cached even when the view is gone or has moved on, so a later request can use
                // it.
                URLImageCache::shared().setImage(url, image);
            }
            dispatch::mainQueue()->async([weak, gen, image] {
                auto self = std::static_pointer_cast<URLImageView>(weak.lock());
                if (!self || self->generation_ != gen) {
                    return;
                }
                self->p_setLoading(false);
                if (image) {
                    self->setImage(image);
                }
            });
        });
    return true;
}

void URLImageView::cancelImageLoad() {
    // The download itself runs on; only its result for this view is dropped.
    ++generation_;
    p_setLoading(false);
}

void URLImageView::p_setLoading(bool loading) {
    // The handler hears changes only, and loading_ is stored first so that it reads the new state.
    bool changed = loading_ != loading;
    loading_ = loading;
    if (changed && loadingHandler_) {
        loadingHandler_(loading);
    }
}

}  // namespace platform::uikit
