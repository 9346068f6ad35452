/*
 * Keeps entries in a recency list, with a map from key to list node, so lookup, reordering and
 * eviction need no scan of the list. Both change together under one mutex. The static tryForKey
 * functions work on one shared cache and compute missing values outside its lock.
 */
#include "core/CVXCache.h"

#include <algorithm>

// At least 1, because p_insert reads the last list entry once the size reaches the capacity, and
// with 0 that list would be empty.
CVXCache::CVXCache(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}

CVXValue CVXCache::objectForKeyedSubscript(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        return {};
    }
    // splice relinks the node without copying it, so the iterators kept in the map stay valid.
    order_.splice(order_.begin(), order_, it->second);
    return it->second->second;
}

void CVXCache::setObject(CVXValue value, std::string_view key) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (value.isNull()) {
        if (it != entries_.end()) {
            order_.erase(it->second);
            entries_.erase(it);
        }
        return;
    }
    if (it != entries_.end()) {
        it->second->second = std::move(value);
        order_.splice(order_.begin(), order_, it->second);
        return;
    }
    p_insert(std::move(value), key);
}

void CVXCache::p_insert(CVXValue value, std::string_view key) {
    if (entries_.size() >= capacity_) {
        // The map entry goes first, since its key is read from the list node. With capacity 2,
        // storing a and b, reading a and then storing c drops b.
        entries_.erase(entries_.find(order_.back().first));
        order_.pop_back();
    }
    order_.emplace_front(std::string(key), std::move(value));
    entries_.emplace(order_.front().first, order_.begin());
}

CVXValue CVXCache::objectForKeyOrStore(CVXValue value, std::string_view key, const Fits& fits) {
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(key);
        // Looked up again under the lock because another caller may have stored a value while this
        // one was computing its own.
        if (it != entries_.end() && (!fits || fits(it->second->second))) {
            order_.splice(order_.begin(), order_, it->second);
            return it->second->second;
        }
        if (value.isNull()) {
            return value;
        }
        if (it != entries_.end()) {
            it->second->second = value;
            order_.splice(order_.begin(), order_, it->second);
        } else {
            p_insert(value, key);
        }
    }
    return value;
}

void CVXCache::removeAllObjects() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    order_.clear();
}

CVXCache& CVXCache::defaultCache() {
    static CVXCache* cache = new CVXCache();  // outlives static destruction
    return *cache;
}

CVXValue CVXCache::tryForKey(std::string_view key, const std::function<CVXValue()>& valueBlock) {
    CVXCache& cache = defaultCache();
    CVXValue value = cache.objectForKeyedSubscript(key);
    if (value.isNull() && valueBlock) {
        value = cache.objectForKeyOrStore(valueBlock(), key);
    }
    return value;
}

CVXValue CVXCache::tryForKey(std::string_view key, const std::function<CVXValue()>& valueBlock,
                             const Fits& fits) {
    CVXCache& cache = defaultCache();
    CVXValue value = cache.objectForKeyedSubscript(key);
    if ((value.isNull() || (fits && !fits(value))) && valueBlock) {
        // The block runs without the lock, so it may use the cache itself; the value returned may
        // be another caller's that was stored meanwhile.
        value = cache.objectForKeyOrStore(valueBlock(), key, fits);
    }
    return value;
}
