/*
 * Runs a request through the interceptors that accept it, hands it to the inner channel at the end
 * of the chain and takes the response back through the same list in reverse; a second channel
 * instead passes a request to the first member that accepts its type code. Both ways of sending
 * build the same chain: the accepted interceptors, then a terminal link made for this one request,
 * walked by a controller whose handler delivers the answer. The blocking send waits on a slot the
 * handler fills, the posted one has the handler call the result block. Each class's mutex guards
 * only its list.
 */
#include "channels/request/CVXInterceptedRequestChannel.h"

#include "channels/request/CVXResponseSlot.h"

#include <algorithm>

#include "core/CVXSemaphore.h"
#include "platform/dispatch/Queue.h"

namespace {

CVXResponsePtr orNoResponse(CVXResponsePtr response) {
    return response ? std::move(response) : CVXResponse::noResponse();
}

}  // namespace

CVXInterceptedRequestChannel::CVXInterceptedRequestChannel(std::shared_ptr<CVXRequestChannel> inner)
    : inner_(std::move(inner)) {}

void CVXInterceptedRequestChannel::installInterceptor(CVXRequestInterceptorPtr interceptor) {
    if (!interceptor) {
        return;
    }
    // Taking part is settled when a send begins, so a walk already under way does not meet an
    // interceptor added now.
    std::lock_guard lock(mutex_);
    interceptors_.push_back(std::move(interceptor));
}

void CVXInterceptedRequestChannel::uninstallInterceptor(
    const CVXRequestInterceptorPtr& interceptor) {
    std::lock_guard lock(mutex_);
    // Matches by pointer identity. A walk that has already selected the interceptor still calls
    // it, from its own list.
    std::erase(interceptors_, interceptor);
}

void CVXInterceptedRequestChannel::uninstallAllInterceptors() {
    std::lock_guard lock(mutex_);
    interceptors_.clear();
}

std::vector<CVXRequestInterceptorPtr> CVXInterceptedRequestChannel::interceptorsFor(
    const CVXRequestPtr& request) const {
    std::vector<CVXRequestInterceptorPtr> installed;
    {
        // Only the copy is made under the lock. acceptRequest runs without it, so an interceptor
        // may install or uninstall from there without deadlocking on this non-recursive mutex.
        std::lock_guard lock(mutex_);
        installed = interceptors_;
    }
    std::vector<CVXRequestInterceptorPtr> selected;
    for (auto& interceptor : installed) {
        if (interceptor->acceptRequest(request)) {
            selected.push_back(interceptor);
        }
    }
    return selected;
}

CVXResponsePtr CVXInterceptedRequestChannel::sendRequest(const CVXRequestPtr& request) {
    if (!inner_ || !request) {
        return CVXResponse::noResponse();
    }
    auto interceptors = interceptorsFor(request);
    if (interceptors.empty()) {
        // With nobody interested the inner channel sends on the caller's thread, so no walk is
        // built and the intercepted limit does not apply.
        return orNoResponse(inner_->sendRequest(request));
    }

    // A walk can outlast the blocking send that began it, so it must not keep the inner channel
    // alive. If the channel is gone when the terminal link is reached, the answer is a no-response
    // failure.
    std::weak_ptr<CVXRequestChannel> weakInner = inner_;
    auto terminal = CVXBlockRequestInterceptor::blockRequestInterceptorForRequest(request);
    terminal->setInterceptBlock([weakInner](const CVXRequestResultControllerPtr& controller) {
        auto inner = weakInner.lock();
        // Sends the controller's request, not the one first passed in, so a request replaced by an
        // interceptor is the one that goes out.
        controller->setResponse(inner ? inner->sendRequest(controller->request())
                                      : CVXResponse::noResponse());
        controller->returnBack();
    });
    // Must come last: with interceptors A and B the list is A, B, terminal. The terminal link at
    // index 2 sends, then returnBack visits B at 1 and A at 0.
    interceptors.push_back(std::move(terminal));

    auto slot = CVXResponseSlot::create();
    auto controller = CVXRequestResultController::create(
        std::move(interceptors), 0,
        [slot](CVXRequestPtr, CVXResponsePtr response) { slot->fill(std::move(response)); });
    controller->setRequest(request);
    // An interceptor that ends the walk before the terminal link returns this empty success unless
    // it sets a response of its own.
    controller->setResponse(CVXResponse::response());
    // The walk runs off the caller's thread, so the limit holds even when a
    // step (the transport's own blocking send among them) takes longer. The
    // sender keeps no hold on it: a walk that is dropped answers at once.
    platform::dispatch::globalQueue()->async(
        [controller = std::move(controller)] { controller->startIntercept(); });

    // The handler shares ownership of the slot, so an answer that comes after the wait has ended
    // still has somewhere to go.
    return slot->wait(CVXRequestTimeLimits::current().interceptedSeconds);
}

void CVXInterceptedRequestChannel::postRequest(const CVXRequestPtr& request, ResultBlock result) {
    if (!inner_ || !request) {
        if (result) {
            result(CVXResponse::noResponse());
        }
        return;
    }
    auto interceptors = interceptorsFor(request);
    if (interceptors.empty()) {
        // The result block goes to the inner channel as it is, with no null check on the response
        // in between.
        inner_->postRequest(request, std::move(result));
        return;
    }

    std::weak_ptr<CVXRequestChannel> weakInner = inner_;
    auto terminal = CVXBlockRequestInterceptor::blockRequestInterceptorForRequest(request);
    terminal->setInterceptBlock([weakInner](const CVXRequestResultControllerPtr& controller) {
        auto inner = weakInner.lock();
        if (!inner) {
            controller->setResponse(CVXResponse::noResponse());
            controller->returnBack();
            return;
        }
        // The block holds the controller, which keeps the walk alive until the transport answers.
        // If the transport lets the block go uncalled, the controller's destructor reports the
        // dropped walk.
        inner->postRequest(controller->request(), [controller](CVXResponsePtr response) {
            controller->setResponse(std::move(response));
            controller->returnBack();
        });
    });
    interceptors.push_back(std::move(terminal));

    auto controller = CVXRequestResultController::create(
        std::move(interceptors), 0, [result = std::move(result)](CVXRequestPtr, CVXResponsePtr r) {
            if (result) {
                result(orNoResponse(std::move(r)));
            }
        });
    controller->setRequest(request);
    controller->setResponse(CVXResponse::response());
    // Unlike the blocking send, this starts the walk on the calling thread, so the first
    // interceptor runs there before postRequest returns.
    controller->startIntercept();
}

void CVXAggregateRequestChannel::addRequestChannel(
    std::shared_ptr<CVXFilterableRequestChannel> channel) {
    if (!channel) {
        return;
    }
    std::lock_guard lock(mutex_);
    // A channel already in the list keeps its place, which matters because channelFor prefers the
    // earlier member.
    if (std::find(channels_.begin(), channels_.end(), channel) == channels_.end()) {
        channels_.push_back(std::move(channel));
    }
}

void CVXAggregateRequestChannel::removeRequestChannel(
    const std::shared_ptr<CVXFilterableRequestChannel>& channel) {
    std::lock_guard lock(mutex_);
    std::erase(channels_, channel);
}

void CVXAggregateRequestChannel::removeAllRequestChannels() {
    std::lock_guard lock(mutex_);
    channels_.clear();
}

std::shared_ptr<CVXFilterableRequestChannel> CVXAggregateRequestChannel::channelFor(
    const CVXRequestPtr& request) const {
    if (!request) {
        return nullptr;
    }
    std::vector<std::shared_ptr<CVXFilterableRequestChannel>> members;
    {
        std::lock_guard lock(mutex_);
        // The copy holds each member strongly, so one removed during the search can still be
        // asked, returned and used.
        members = channels_;
    }
    // Undoes the signed storage in CVXRequest: a code of 2^64 - 1 is kept there as -1 and becomes
    // 2^64 - 1 again here.
    auto code = static_cast<uint64_t>(request->typeCode());
    for (auto& member : members) {
        if (member->acceptRequestTypeCode(code)) {
            return member;
        }
    }
    return nullptr;
}

CVXResponsePtr CVXAggregateRequestChannel::sendRequest(const CVXRequestPtr& request) {
    auto member = channelFor(request);
    // Both a null request and a code that no member accepts come back from channelFor as null and
    // end here as a no-response failure.
    return member ? orNoResponse(member->sendRequest(request)) : CVXResponse::noResponse();
}

void CVXAggregateRequestChannel::postRequest(const CVXRequestPtr& request, ResultBlock result) {
    if (auto member = channelFor(request)) {
        member->postRequest(request, std::move(result));
    } else if (result) {
        result(CVXResponse::noResponse());
    }
}
