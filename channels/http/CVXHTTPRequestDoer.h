// The REST side of the request channel: REST services ("doers") register
// themselves when the program loads; the composite doer gives each request to
// the service that accepts its type code. Thread-safe; every service delivers
// its one callback on the doer queue. Services are owned by the composite's
// cache, which may drop and remake them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "channels/request/CVXRequest.h"
#include "core/CVXDispatch.h"

// A request no service serves (an unknown type code, or none at all).
inline constexpr int kCVXHTTPErrorUnsupported = -1020;
// The answer to such a request: a failure with that code, naming the code.
CVXResponsePtr CVXUnsupportedRequestResponse(const CVXRequestPtr& request);

// What every REST service, and the composite, offers.
class CVXHTTPRequestDoerProtocol {
public:
    using Callback = std::function<void(CVXResponsePtr)>;

    virtual ~CVXHTTPRequestDoerProtocol() = default;
    // Serves one request; the callback is called once, on the doer queue,
    // also for a request the service does not serve ("unsupported").
    virtual void doWithRequest(const CVXRequestPtr& request, Callback callback) = 0;
    virtual void setDoerQueue(CVXQueue queue) = 0;
    virtual bool acceptRequestTypeCode(uint64_t typeCode) = 0;
};
using CVXHTTPRequestDoerPtr = std::shared_ptr<CVXHTTPRequestDoerProtocol>;

// The process-wide registry of REST service classes. Services must not
// overlap in the codes they accept: the registry has no order.
struct CVXHTTPRequestDoerRegistration {
    std::string className;
    std::function<CVXHTTPRequestDoerPtr()> factory;
};
void registerRequestDoerClass(std::string className,
                              std::function<CVXHTTPRequestDoerPtr()> factory);
std::vector<CVXHTTPRequestDoerRegistration> CVXRegisteredRequestDoers();

// In the service's own .cpp: registers the class when the program loads.
#define CVX_REGISTER_REQUEST_DOER(ClassName)                             \
    namespace {                                                          \
    const bool ClassName##DoerRegistered = [] {                          \
        registerRequestDoerClass(#ClassName, [] {                        \
            return std::static_pointer_cast<CVXHTTPRequestDoerProtocol>( \
                std::make_shared<ClassName>());                          \
        });                                                              \
        return true;                                                     \
    }();                                                                 \
    }

// The composite: one instance per registered class, made on first use.
class CVXHTTPRequestDoer : public CVXHTTPRequestDoerProtocol {
public:
    // Made once, from the classes registered by then.
    static std::shared_ptr<CVXHTTPRequestDoer> defaultDoer();
    explicit CVXHTTPRequestDoer(std::vector<CVXHTTPRequestDoerRegistration> classes);

    // The first service accepting the code serves it; when none does the
    // callback gets the unsupported answer.
    void doWithRequest(const CVXRequestPtr& request, Callback callback) override;
    // Kept for services made afterwards and handed to those already made.
    void setDoerQueue(CVXQueue queue) override;
    bool acceptRequestTypeCode(uint64_t typeCode) override;

    // Memory pressure: drops every service instance; each is made again, with
    // the same delivery queue, on its next use.
    void purgeCache();
    std::vector<std::string> doerClassNames() const;

private:
    CVXHTTPRequestDoerPtr doerFor(uint64_t typeCode);

    std::vector<CVXHTTPRequestDoerRegistration> classes_;
    mutable std::mutex mutex_;
    std::map<std::string, CVXHTTPRequestDoerPtr> cache_;
    CVXQueue doerQueue_;
};
