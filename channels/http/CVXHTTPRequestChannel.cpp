/*
 * Passes requests to a doer, either blocking the caller until a reply or the time limit, or
 * returning at once and reporting through a block. Both ways first ask acceptRequestTypeCode. The
 * constructor gives the doer the channel's own queue, so the blocking path and the doer's
 * completions share it.
 */
#include "channels/http/CVXHTTPRequestChannel.h"

#include "channels/request/CVXResponseSlot.h"

#include <mutex>

#include "core/CVXSemaphore.h"
#include "platform/foundation/Bundle.h"

CVXHTTPRequestChannel::CVXHTTPRequestChannel()
    : CVXHTTPRequestChannel(CVXHTTPRequestDoer::defaultDoer()) {}

CVXHTTPRequestChannel::CVXHTTPRequestChannel(CVXHTTPRequestDoerPtr doer)
    : channelQueue_(CVXCreateTaggedQueue("cvx.queue.requestchannel.http", channelQueueTag_)),
      requestDoer_(std::move(doer)) {
    if (requestDoer_) {
        requestDoer_->setDoerQueue(channelQueue_);
    }
}

bool CVXHTTPRequestChannel::acceptRequestTypeCode(uint64_t typeCode) {
    // Also covers a missing doer: it accepts nothing, so both send methods may use requestDoer_
    // after this check.
    return requestDoer_ && requestDoer_->acceptRequestTypeCode(typeCode);
}

CVXResponsePtr CVXHTTPRequestChannel::sendRequest(const CVXRequestPtr& request) {
    if (!request || !acceptRequestTypeCode(static_cast<uint64_t>(request->typeCode()))) {
        return CVXResponse::noResponse();
    }
    // Waiting here would hold up the very queue that has to run the request and its reply.
    if (CVXIsOnQueue(channelQueueTag_)) {
        return CVXResponse::errorResponseWithInfo(
            platform::foundation::localizedString("ERROR_REQUEST_BLOCKING_ON_CHANNEL_QUEUE"));
    }
    // The blocks keep their own copies of the slot and the doer, so a reply after the time limit
    // still finds its slot.
    auto slot = CVXResponseSlot::create();
    auto doer = requestDoer_;
    channelQueue_->async([doer, request, slot] {
        doer->doWithRequest(request,
                            [slot](CVXResponsePtr response) { slot->fill(std::move(response)); });
    });
    return slot->wait(CVXRequestTimeLimits::current().transportSeconds);
}

void CVXHTTPRequestChannel::postRequest(const CVXRequestPtr& request, ResultBlock result) {
    if (!request || !acceptRequestTypeCode(static_cast<uint64_t>(request->typeCode()))) {
        if (result) {
            // Refusals are reported on the calling thread, before this method returns.
            result(CVXResponse::noResponse());
        }
        return;
    }
    requestDoer_->doWithRequest(request, [result = std::move(result)](CVXResponsePtr response) {
        if (result) {
            result(response ? std::move(response) : CVXResponse::noResponse());
        }
    });
}
