// The REST transport of the request channel: hands each request to the
// composite REST doer, whose every result is delivered on this channel's
// serial queue "cvx.queue.requestchannel.http". Thread-safe. A blocking send
// waits at most the transport time limit and is refused on the channel's own
// queue, where the result it waits for would have to run.
#pragma once

#include <memory>

#include "channels/http/CVXHTTPRequestDoer.h"
#include "channels/request/CVXRequestChannel.h"
#include "core/CVXDispatch.h"

class CVXHTTPRequestChannel : public CVXFilterableRequestChannel {
public:
    // Over the process's composite doer.
    CVXHTTPRequestChannel();
    // Over a given doer (tests); the channel makes its queue the doer queue.
    explicit CVXHTTPRequestChannel(CVXHTTPRequestDoerPtr doer);

    bool acceptRequestTypeCode(uint64_t typeCode) override;
    CVXResponsePtr sendRequest(const CVXRequestPtr& request) override;
    // The result block runs on the channel queue, or at once on the caller's
    // thread when no REST service serves the code.
    void postRequest(const CVXRequestPtr& request, ResultBlock result) override;

    const CVXQueue& channelQueue() const { return channelQueue_; }

private:
    const void* channelQueueTag_ = &channelQueueTag_;
    CVXQueue channelQueue_;
    CVXHTTPRequestDoerPtr requestDoer_;
};
