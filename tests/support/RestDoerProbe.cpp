// A REST service that registers itself and that nothing refers to: if the way
// the application links drops self-registering objects, the doer registry test
// fails. It serves a code no real service uses.
#include "channels/http/CVXHTTPBaseRequestDoer.h"

namespace {
class CVXRestDoerProbe : public CVXHTTPBaseRequestDoer {
public:
    static constexpr uint64_t kTypeCode = 9001;
    bool acceptRequestTypeCode(uint64_t code) override { return code == kTypeCode; }
    void doWithRequest(const CVXRequestPtr& request, Callback callback) override {
        if (!acceptsRequest(request, callback)) {
            return;
        }
        doerQueue()->async([callback, self = this] {
            auto response = CVXResponse::response();
            auto* queue = platform::dispatch::Queue::current();
            response->body()->setProperty("queue", queue ? queue->label() : "");
            response->body()->setProperty("instance",
                                          static_cast<uint64_t>(reinterpret_cast<uintptr_t>(self)));
            callback(response);
        });
    }
};
}  // namespace

CVX_REGISTER_REQUEST_DOER(CVXRestDoerProbe)
