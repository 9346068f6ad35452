#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "value/CVXValue.h"

// An in-memory cache of values by key, safe for concurrent use. It holds at
// most its capacity of entries and drops the least recently used one (read
// or stored) to make room. Callers must be ready for any entry to be gone:
// nothing promises it stays.
class CVXCache {
public:
    // Far above what the shared users keep in normal use (a descriptor, an
    // information object and a mapper answer per contact, group and public
    // account met, and the measurements of the chat cells on screen), so only
    // a runaway user of the cache ever makes it drop anything.
    static constexpr size_t kDefaultCapacity = 16384;

    explicit CVXCache(size_t capacity = kDefaultCapacity);
    CVXCache(const CVXCache&) = delete;
    CVXCache& operator=(const CVXCache&) = delete;

    // The cached value, or null. A hit counts as a use.
    CVXValue objectForKeyedSubscript(std::string_view key) const;
    // Stores the value; a null value removes the key.
    void setObject(CVXValue value, std::string_view key);
    // A predicate on a cached value: whether it may still be handed out. It
    // runs under the cache's lock, so it must not use the cache.
    using Fits = std::function<bool(const CVXValue&)>;

    // The value already cached for the key (when `fits` is given, only one it
    // accepts), or else the given one, stored in its place (a null value is
    // not stored). One step under the lock: of two callers that offer values
    // at once, both get the first one stored.
    CVXValue objectForKeyOrStore(CVXValue value, std::string_view key, const Fits& fits = {});
    void removeAllObjects();

    static CVXCache& defaultCache();
    // The shared cache's value for the key; on a miss computes it, stores a
    // non-null result and returns it. Two callers that miss at the same time
    // may both compute, but both get the value stored first.
    static CVXValue tryForKey(std::string_view key, const std::function<CVXValue()>& valueBlock);
    // The same, where a cached value that `fits` refuses counts as a miss and
    // the computed one takes its place.
    static CVXValue tryForKey(std::string_view key, const std::function<CVXValue()>& valueBlock,
                              const Fits& fits);

private:
    // Under the lock, for a key not cached.
    void p_insert(CVXValue value, std::string_view key);

    using Order = std::list<std::pair<std::string, CVXValue>>;  // most recent first

    const size_t capacity_;
    mutable std::mutex mutex_;
    mutable Order order_;
    std::map<std::string, Order::iterator, std::less<>> entries_;
};
