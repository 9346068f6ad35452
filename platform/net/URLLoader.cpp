/*
 * Answers a load from a byte-limited in-memory cache while the entry is fresh, and from the server
 * otherwise. Both forms of load take the same steps: planFor copies the cached entry and turns its
 * validators into conditional headers, HttpClient makes the request, and answer weighs the reply
 * against that copy and updates the cache. The cache's mutex is held inside its own methods and
 * not across the request, so one slow load does not block another's lookup. An asynchronous load
 * holds the cache by shared pointer and does not need the loader to outlive it.
 */
#include "platform/net/URLLoader.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <list>
#include <map>
#include <mutex>
#include <utility>

#include "platform/net/HttpClient.h"

namespace platform::net {

namespace {

using Clock = std::chrono::steady_clock;

// The sizes are compared first because this form of std::equal reads as many characters from b as
// a has. The casts matter too: std::tolower is undefined for a negative char.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The first match wins. A missing header and an empty one both give an empty string, which callers
// take as absent.
std::string headerValue(const Pairs& headers, std::string_view name) {
    for (const auto& [n, v] : headers) {
        if (equalsIgnoringCase(n, name)) {
            return v;
        }
    }
    return {};
}

std::string lowered(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

struct Entry {
    std::string data;
    std::string etag;
    std::string lastModified;
    // On the steady clock, so a change of the wall clock neither ages nor revives an entry.
    Clock::time_point freshUntil;  // answered without asking the server until then
};

// What the reply's Cache-Control allows.
struct Policy {
    bool store = true;
    Clock::time_point freshUntil;
};

Policy policyFor(const Pairs& headers) {
    Policy policy;
    // Fresh until now means already stale: without a usable max-age the entry is kept, but the
    // next load asks the server again.
    policy.freshUntil = Clock::now();
    std::string control = lowered(headerValue(headers, "Cache-Control"));
    if (control.find("no-store") != std::string::npos) {
        policy.store = false;
        return policy;
    }
    // Tested before max-age, so "no-cache, max-age=60" is stored yet revalidated on the next load.
    if (control.find("no-cache") != std::string::npos) {
        return policy;
    }
    if (auto at = control.find("max-age="); at != std::string::npos) {
        // The 8 skips "max-age=". Text that is not a number parses as 0 and adds no fresh time;
        // max-age=60 gives a minute, and max-age=604800 is cut to 86400 seconds, one day.
        long seconds = std::strtol(control.c_str() + at + 8, nullptr, 10);
        if (seconds > 0) {
            policy.freshUntil += std::chrono::seconds(std::min(seconds, 86400L));
        }
    }
    return policy;
}

// Least recently used entries go first once the bytes pass the capacity.
struct LoaderCache {
    explicit LoaderCache(size_t capacity) : capacity(capacity) {}

    // Returns a copy, so the caller's bytes stay valid if another thread evicts the entry. The
    // splice moves the list node to the front without invalidating the iterator stored in the map.
    std::optional<Entry> find(const std::string& url) {
        std::lock_guard lock(mutex);
        auto it = entries.find(url);
        if (it == entries.end()) {
            return std::nullopt;
        }
        order.splice(order.begin(), order, it->second.second);
        return it->second.first;
    }

    void store(const std::string& url, Entry entry) {
        std::lock_guard lock(mutex);
        // The old entry goes even when the new one proves too large to keep, so outdated bytes are
        // not served. With 16 MiB of capacity, a 5 MiB body is over the 4 MiB share and is not
        // cached.
        p_remove(url);
        // One entry may take a quarter of the cache at most, so a large
        // picture never empties it of everything else.
        if (entry.data.size() > capacity / 4) {
            return;
        }
        // The size must be added before the entry is moved into the map, as the move may empty its
        // data.
        bytes += entry.data.size();
        order.push_front(url);
        entries.emplace(url, std::make_pair(std::move(entry), order.begin()));
        // Evicts from the old end. The new entry is at the front and takes at most a quarter of
        // the capacity, so the loop ends before reaching it.
        while (bytes > capacity && !order.empty()) {
            p_remove(order.back());
        }
    }

    void remove(const std::string& url) {
        std::lock_guard lock(mutex);
        p_remove(url);
    }

    void clear() {
        std::lock_guard lock(mutex);
        entries.clear();
        order.clear();
        bytes = 0;
    }

    // The caller must hold the mutex. The url may be the very string inside the order list, as in
    // store's eviction loop, so it must not be read after the list erase; the map entry is erased
    // through its iterator instead.
    void p_remove(const std::string& url) {
        auto it = entries.find(url);
        if (it == entries.end()) {
            return;
        }
        bytes -= it->second.first.data.size();
        order.erase(it->second.second);
        entries.erase(it);
    }

    const size_t capacity;
    std::mutex mutex;
    std::list<std::string> order;  // most recent first
    std::map<std::string, std::pair<Entry, std::list<std::string>::iterator>> entries;
    size_t bytes = 0;
};

struct Plan {
    HttpRequest request;
    std::optional<Entry> cached;
};

Plan planFor(LoaderCache& cache, const std::string& url, std::chrono::milliseconds timeout,
             size_t maxBytes) {
    Plan plan;
    plan.cached = cache.find(url);
    // A copy over this caller's limit is left out of the plan, so no validators are sent and the
    // server is asked for the whole resource. The entry itself stays in the cache for callers with
    // a larger limit.
    if (plan.cached && plan.cached->data.size() > maxBytes) {
        plan.cached.reset();
    }
    plan.request.url = url;
    plan.request.timeout = timeout;
    plan.request.maxResponseBytes = maxBytes;
    if (plan.cached) {
        if (!plan.cached->etag.empty()) {
            plan.request.headers.emplace_back("If-None-Match", plan.cached->etag);
        }
        if (!plan.cached->lastModified.empty()) {
            plan.request.headers.emplace_back("If-Modified-Since", plan.cached->lastModified);
        }
    }
    return plan;
}

// Turns a reply into the caller's bytes and brings the cache into line with it. The cached
// argument is the copy planFor took, so a 304 can be answered even if the entry was evicted during
// the request.
std::optional<std::string> answer(LoaderCache& cache, const std::string& url,
                                  std::optional<Entry> cached, const HttpResult& result) {
    if (result.ok) {
        if (result.body.empty()) {
            cache.remove(url);
            return std::nullopt;
        }
        Policy policy = policyFor(result.headers);
        if (policy.store) {
            cache.store(url,
                        Entry{result.body, headerValue(result.headers, "ETag"),
                              headerValue(result.headers, "Last-Modified"), policy.freshUntil});
        } else {
            cache.remove(url);
        }
        return result.body;
    }
    if (!cached) {
        return std::nullopt;
    }
    // Not modified: the old bytes and validators are stored again with a fresh time taken from
    // this reply. The data is copied first because the entry is moved into the cache.
    if (result.status == 304) {
        Policy policy = policyFor(result.headers);
        cached->freshUntil = policy.freshUntil;
        std::string data = cached->data;
        cache.store(url, std::move(*cached));
        return data;
    }
    // No reply, or the server failing: what we had is still the best answer.
    // A client error (the resource is gone or refused) drops it.
    if (result.status == 0 || result.status >= 500) {
        return std::move(cached->data);
    }
    cache.remove(url);
    return std::nullopt;
}

}  // namespace

// Gives the header's forward-declared type its body, while the real cache stays private to this
// source.
struct URLLoader::Cache : LoaderCache {
    using LoaderCache::LoaderCache;
};

URLLoader& URLLoader::shared() {
    // Never destroyed: loads may still end while the process exits.
    static auto* loader = new URLLoader();
    return *loader;
}

URLLoader::URLLoader(size_t cacheBytes) : cache_(std::make_shared<Cache>(cacheBytes)) {}

URLLoader::~URLLoader() = default;

bool URLLoader::isLoadableURL(std::string_view url) {
    for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        if (url.size() > scheme.size() &&
            equalsIgnoringCase(url.substr(0, scheme.size()), scheme)) {
            return true;
        }
    }
    return false;
}

std::optional<std::string> URLLoader::load(const std::string& url,
                                           std::chrono::milliseconds timeout, size_t maxBytes) {
    if (!isLoadableURL(url)) {
        return std::nullopt;
    }
    Plan plan = planFor(*cache_, url, timeout, maxBytes);
    if (plan.cached && Clock::now() < plan.cached->freshUntil) {
        return std::move(plan.cached->data);
    }
    HttpResult result = HttpClient::perform(plan.request);
    return answer(*cache_, url, std::move(plan.cached), result);
}

void URLLoader::load(const std::string& url, std::chrono::milliseconds timeout,
                     dispatch::QueuePtr queue, Completion completion, size_t maxBytes) {
    if (!queue) {
        queue = dispatch::mainQueue();
    }
    // Every outcome goes through here, so even a refused address or a fresh cache hit reaches the
    // completion by way of the queue and not from inside load.
    auto deliver = [queue, completion = std::move(completion)](std::optional<std::string> data) {
        if (completion) {
            queue->async(
                [completion, data = std::move(data)]() mutable { completion(std::move(data)); });
        }
    };
    if (!isLoadableURL(url)) {
        deliver(std::nullopt);
        return;
    }
    Plan plan = planFor(*cache_, url, timeout, maxBytes);
    if (plan.cached && Clock::now() < plan.cached->freshUntil) {
        deliver(std::move(plan.cached->data));
        return;
    }
    // The completion queue of the client is only a hop: the answer is made
    // on the global queue and delivered on the caller's.
    HttpClient::send(
        std::move(plan.request), dispatch::globalQueue(),
        [cache = cache_, url, cached = std::move(plan.cached), deliver = std::move(deliver)](
            const HttpResult& result) { deliver(answer(*cache, url, cached, result)); });
}

void URLLoader::removeAllCachedResponses() {
    cache_->clear();
}

}  // namespace platform::net
