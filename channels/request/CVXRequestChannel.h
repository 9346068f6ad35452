// What every request channel offers (the intercepted chain, the aggregate and
// the transports) and the time limits of their blocking sends. Channels are
// thread-safe; a result block runs on the queue of the step that ends the
// request's walk. Every send ends with exactly one response, never none.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "channels/request/CVXRequest.h"

class CVXRequestChannel {
public:
    using ResultBlock = std::function<void(CVXResponsePtr)>;

    virtual ~CVXRequestChannel() = default;
    // Blocks the calling thread until the answer or the time limit; returns a
    // response in every case (CVXResponse::noResponse() when none came).
    virtual CVXResponsePtr sendRequest(const CVXRequestPtr& request) = 0;
    // Returns at once; the block, when given, is called exactly once.
    virtual void postRequest(const CVXRequestPtr& request, ResultBlock result) = 0;
};

// A transport: carries only the type codes it accepts.
class CVXFilterableRequestChannel : public CVXRequestChannel {
public:
    virtual bool acceptRequestTypeCode(uint64_t typeCode) = 0;
};

// The time limits of blocking sends, in seconds: one transport (10), the walk
// through request interceptors (15), an XMPP IQ reply (6). A process setting,
// read at each send; tests shorten it.
struct CVXRequestTimeLimits {
    double transportSeconds = 10;
    double interceptedSeconds = 15;
    double iqReplySeconds = 6;

    static CVXRequestTimeLimits current();
    static void setCurrent(const CVXRequestTimeLimits& limits);
};
