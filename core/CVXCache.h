#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "core/CVXValue.h"

// An in-memory cache of values by key, safe for concurrent use. Callers must
// be ready for any entry to be gone: nothing promises it stays.
class CVXCache {
public:
    CVXCache() = default;
    CVXCache(const CVXCache&) = delete;
    CVXCache& operator=(const CVXCache&) = delete;

    // The cached value, or null.
    CVXValue objectForKeyedSubscript(std::string_view key) const;
    // Stores the value; a null value removes the key.
    void setObject(CVXValue value, std::string_view key);
    void removeAllObjects();

    static CVXCache& defaultCache();
    // The shared cache's value for the key; on a miss computes it, stores a
    // non-null result and returns it. Not atomic: two callers that miss at the
    // same time both compute and the later store wins.
    static CVXValue tryForKey(std::string_view key, const std::function<CVXValue()>& valueBlock);

private:
    mutable std::mutex mutex_;
    std::map<std::string, CVXValue, std::less<>> entries_;
};
