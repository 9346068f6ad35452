#include "core/CVXCache.h"

CVXValue CVXCache::objectForKeyedSubscript(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    return it == entries_.end() ? CVXValue() : it->second;
}

void CVXCache::setObject(CVXValue value, std::string_view key) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (value.isNull()) {
        if (it != entries_.end()) {
            entries_.erase(it);
        }
    } else if (it == entries_.end()) {
        entries_.emplace(std::string(key), std::move(value));
    } else {
        it->second = std::move(value);
    }
}

void CVXCache::removeAllObjects() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

CVXCache& CVXCache::defaultCache() {
    static CVXCache* cache = new CVXCache();  // outlives static destruction
    return *cache;
}

CVXValue CVXCache::tryForKey(std::string_view key, const std::function<CVXValue()>& valueBlock) {
    CVXCache& cache = defaultCache();
    CVXValue value = cache.objectForKeyedSubscript(key);
    if (value.isNull() && valueBlock) {
        value = valueBlock();
        cache.setObject(value, key);
    }
    return value;
}
