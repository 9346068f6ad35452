// Loads small resources by address (pictures above all): http and https only,
// a size cap, and a small in-memory cache. A cached entry is revalidated
// with its ETag / Last-Modified, so a reused address with new content is
// seen; when the server cannot be reached in time the cached bytes answer.
// Thread-safe; the shared loader lives for the process.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dispatch/Queue.h"

namespace platform::net {

class URLLoader {
public:
    static constexpr size_t kDefaultMaxBytes = 8u << 20;
    static constexpr size_t kDefaultCacheBytes = 16u << 20;

    static URLLoader& shared();
    explicit URLLoader(size_t cacheBytes = kDefaultCacheBytes);
    ~URLLoader();
    URLLoader(const URLLoader&) = delete;
    URLLoader& operator=(const URLLoader&) = delete;

    // Blocks for at most `timeout`. The resource's bytes, or nothing for an
    // address that is not http/https, a reply over `maxBytes`, a failure
    // with nothing cached, or an empty reply.
    std::optional<std::string> load(const std::string& url, std::chrono::milliseconds timeout,
                                    size_t maxBytes = kDefaultMaxBytes);

    // The same without blocking: `completion` runs once on `queue` (the main
    // queue when none).
    using Completion = std::function<void(std::optional<std::string> data)>;
    void load(const std::string& url, std::chrono::milliseconds timeout, dispatch::QueuePtr queue,
              Completion completion, size_t maxBytes = kDefaultMaxBytes);

    void removeAllCachedResponses();

    // "http://…" or "https://…" (scheme in any case) with something after it.
    static bool isLoadableURL(std::string_view url);

private:
    struct Cache;
    std::shared_ptr<Cache> cache_;  // shared with the loads still running
};

}  // namespace platform::net
