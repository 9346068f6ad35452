/*
 * Keeps the list of registered REST service classes and routes a request to a service instance by
 * type code. Registration fills a locked list, the composite takes a copy of it when constructed,
 * and doerFor then makes instances as lookups need them and caches them by class name. The mutex
 * guards the cache and the delivery queue; factories, services and callbacks run outside it.
 */
#include "channels/http/CVXHTTPRequestDoer.h"

#include <algorithm>

#include "platform/foundation/Bundle.h"

namespace {
struct Registry {
    std::mutex mutex;
    std::vector<CVXHTTPRequestDoerRegistration> classes;
};
// Built on the first call, so a static initializer in another source file can register whatever
// the initialization order. It is never deleted, so it also outlives static destructors.
Registry& registry() {
    static Registry* r = new Registry();  // filled before main(), read until exit
    return *r;
}
}  // namespace

CVXResponsePtr CVXUnsupportedRequestResponse(const CVXRequestPtr& request) {
    std::string info = platform::foundation::localizedString("ERROR_REQUEST_UNSUPPORTED");
    if (request) {
        info += ": " + std::to_string(request->typeCode());
    }
    auto response = CVXResponse::errorResponseWithInfo(std::move(info));
    response->status().setErrorCode(kCVXHTTPErrorUnsupported);
    return response;
}

// An empty factory is ignored, and a class name already present keeps its first factory.
void registerRequestDoerClass(std::string className,
                              std::function<CVXHTTPRequestDoerPtr()> factory) {
    if (!factory) {
        return;
    }
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    bool known = std::any_of(r.classes.begin(), r.classes.end(),
                             [&](const auto& c) { return c.className == className; });
    if (!known) {
        r.classes.push_back({std::move(className), std::move(factory)});
    }
}

std::vector<CVXHTTPRequestDoerRegistration> CVXRegisteredRequestDoers() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.classes;
}

std::shared_ptr<CVXHTTPRequestDoer> CVXHTTPRequestDoer::defaultDoer() {
    static std::shared_ptr<CVXHTTPRequestDoer> doer =
        std::make_shared<CVXHTTPRequestDoer>(CVXRegisteredRequestDoers());
    return doer;
}

CVXHTTPRequestDoer::CVXHTTPRequestDoer(std::vector<CVXHTTPRequestDoerRegistration> classes)
    : classes_(std::move(classes)) {}

void CVXHTTPRequestDoer::setDoerQueue(CVXQueue queue) {
    std::vector<CVXHTTPRequestDoerPtr> made;
    {
        std::lock_guard lock(mutex_);
        doerQueue_ = queue;
        for (auto& [name, doer] : cache_) {
            made.push_back(doer);
        }
    }
    // The services are called from a copy, after the lock is released, so a service that calls
    // back into the composite cannot deadlock on the mutex.
    for (auto& doer : made) {
        doer->setDoerQueue(queue);
    }
}

// Asks the classes in list order and makes missing instances on the way, so a code that none
// accepts instantiates them all. classes_ is read without the lock because nothing changes it
// after construction. A factory that returns null is skipped now and tried again at the next
// lookup.
CVXHTTPRequestDoerPtr CVXHTTPRequestDoer::doerFor(uint64_t typeCode) {
    for (const auto& registration : classes_) {
        CVXHTTPRequestDoerPtr doer;
        CVXQueue queue;
        {
            std::lock_guard lock(mutex_);
            auto it = cache_.find(registration.className);
            if (it != cache_.end()) {
                doer = it->second;
            }
            queue = doerQueue_;
        }
        if (!doer) {
            doer = registration.factory();
            if (!doer) {
                continue;
            }
            if (queue) {
                doer->setDoerQueue(queue);
            }
            std::lock_guard lock(mutex_);
            // Two threads may both have made one: the first stored wins.
            doer = cache_.emplace(registration.className, doer).first->second;
        }
        if (doer->acceptRequestTypeCode(typeCode)) {
            return doer;
        }
    }
    return nullptr;
}

void CVXHTTPRequestDoer::doWithRequest(const CVXRequestPtr& request, Callback callback) {
    auto doer = request ? doerFor(static_cast<uint64_t>(request->typeCode())) : nullptr;
    if (doer) {
        doer->doWithRequest(request, std::move(callback));
        return;
    }
    if (!callback) {
        return;
    }
    CVXQueue queue;
    {
        std::lock_guard lock(mutex_);
        queue = doerQueue_;
    }
    auto response = CVXUnsupportedRequestResponse(request);
    // Without a queue the unsupported answer runs at once on the caller's thread.
    if (queue) {
        queue->async([callback = std::move(callback), response] { callback(response); });
    } else {
        callback(response);
    }
}

bool CVXHTTPRequestDoer::acceptRequestTypeCode(uint64_t typeCode) {
    return doerFor(typeCode) != nullptr;
}

// An instance already returned by doerFor lives on through its shared pointer until that caller
// lets go.
void CVXHTTPRequestDoer::purgeCache() {
    std::lock_guard lock(mutex_);
    cache_.clear();
}

std::vector<std::string> CVXHTTPRequestDoer::doerClassNames() const {
    std::vector<std::string> names;
    for (const auto& c : classes_) {
        names.push_back(c.className);
    }
    return names;
}
