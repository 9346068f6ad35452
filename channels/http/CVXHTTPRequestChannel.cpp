#include "channels/http/CVXHTTPRequestChannel.h"

#include <mutex>

#include "core/CVXSemaphore.h"
#include "platform/foundation/Bundle.h"

namespace {

// Shared by the waiting sender and the doer's callback, which may run after
// the sender has stopped waiting.
struct ResultSlot {
    CVXSemaphore semaphore;
    std::mutex mutex;
    CVXResponsePtr response;
};

}  // namespace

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
    return requestDoer_ && requestDoer_->acceptRequestTypeCode(typeCode);
}

CVXResponsePtr CVXHTTPRequestChannel::sendRequest(const CVXRequestPtr& request) {
    if (!request || !acceptRequestTypeCode(static_cast<uint64_t>(request->typeCode()))) {
        return CVXResponse::noResponse();
    }
    if (CVXIsOnQueue(channelQueueTag_)) {
        return CVXResponse::errorResponseWithInfo(
            platform::foundation::localizedString("ERROR_REQUEST_BLOCKING_ON_CHANNEL_QUEUE"));
    }
    auto slot = std::make_shared<ResultSlot>();
    auto doer = requestDoer_;
    channelQueue_->async([doer, request, slot] {
        doer->doWithRequest(request, [slot](CVXResponsePtr response) {
            {
                std::lock_guard lock(slot->mutex);
                slot->response = std::move(response);
            }
            slot->semaphore.signalSuccess();
        });
    });
    if (!slot->semaphore.wait(CVXRequestTimeLimits::current().transportSeconds)) {
        return CVXResponse::noResponse();
    }
    std::lock_guard lock(slot->mutex);
    return slot->response ? slot->response : CVXResponse::noResponse();
}

void CVXHTTPRequestChannel::postRequest(const CVXRequestPtr& request, ResultBlock result) {
    if (!request || !acceptRequestTypeCode(static_cast<uint64_t>(request->typeCode()))) {
        if (result) {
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
