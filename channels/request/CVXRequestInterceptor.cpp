/*
 * Moves one request along a list of interceptors, forward with returnNext and back with
 * returnBack, and calls the handler once at the end. The position, request, response and handler
 * are shared state under one mutex, which is released before an interceptor or the handler is
 * called, because these call back into the controller. Whoever holds the controller keeps the walk
 * going; if the last holder lets go early, the destructor answers instead.
 */
#include "channels/request/CVXRequestInterceptor.h"

#include "platform/foundation/Bundle.h"

CVXRequestResultController::CVXRequestResultController(
    std::vector<CVXRequestInterceptorPtr> interceptors, size_t index, Handler handler)
    : interceptors_(std::move(interceptors)), index_(index), handler_(std::move(handler)) {}

CVXRequestResultController::~CVXRequestResultController() {
    // No step can hand the walk on any more: the sender must not wait for an
    // answer that will never come.
    if (handler_) {
        handler_(request_, CVXResponse::errorResponseWithInfo(
                               platform::foundation::localizedString("ERROR_REQUEST_DROPPED")));
    }
}

CVXRequestResultControllerPtr CVXRequestResultController::create(
    std::vector<CVXRequestInterceptorPtr> interceptors, size_t index, Handler handler) {
    if (!handler) {
        return nullptr;
    }
    // The steps pass on shared_from_this(), so the controller has to be owned by a shared pointer
    // from the start.
    return std::make_shared<CVXRequestResultController>(std::move(interceptors), index,
                                                        std::move(handler));
}

void CVXRequestResultController::startIntercept() {
    CVXRequestInterceptorPtr current;
    {
        std::lock_guard lock(mutex_);
        if (index_ < interceptors_.size()) {
            current = interceptors_[index_];
        }
    }
    // Only this method considers the interceptor at the current position itself; returnNext begins
    // one further on. An index past the end leaves current null and ends the walk through
    // returnNext.
    if (current && current->implementsIntercept()) {
        current->interceptWithResult(shared_from_this());
    } else {
        returnNext();
    }
}

void CVXRequestResultController::returnNext() {
    // The interceptor is held locally while it acts: the list may be its only
    // owner (the terminal link) and must not be the reason it stays alive.
    CVXRequestInterceptorPtr next;
    {
        std::lock_guard lock(mutex_);
        // The index moves only when a taker is found. From 0 in a list whose second entry has no
        // intercept, 1 is skipped and the index becomes 2.
        for (size_t i = index_ + 1; i < interceptors_.size(); ++i) {
            if (interceptors_[i] && interceptors_[i]->implementsIntercept()) {
                index_ = i;
                next = interceptors_[i];
                break;
            }
        }
    }
    if (next) {
        next->interceptWithResult(shared_from_this());
    } else {
        returnCurrent();
    }
}

void CVXRequestResultController::returnBack() {
    CVXRequestInterceptorPtr previous;
    {
        std::lock_guard lock(mutex_);
        // Begins just below the current position: index 2 tries 1, then 0, and index 0 tries
        // nothing, so the walk ends. The minimum keeps an index past the end in range: 5 with
        // three entries starts at 2.
        for (size_t i = std::min(index_, interceptors_.size()); i-- > 0;) {
            if (interceptors_[i] && interceptors_[i]->implementsReturnBack()) {
                index_ = i;
                previous = interceptors_[i];
                break;
            }
        }
        if (!previous) {
            index_ = 0;
        }
    }
    if (previous) {
        previous->returnBackWithResult(shared_from_this());
    } else {
        returnCurrent();
    }
}

void CVXRequestResultController::returnCurrent() {
    Handler handler;
    CVXRequestPtr request;
    CVXResponsePtr response;
    {
        std::lock_guard lock(mutex_);
        // Taking the handler out under the lock makes the end happen once: a second call, or the
        // destructor, finds it empty. The explicit null is needed because a moved-from
        // std::function has an unspecified value.
        handler = std::move(handler_);
        handler_ = nullptr;
        request = request_;
        response = response_;
    }
    if (handler) {
        handler(std::move(request), std::move(response));
    }
}

CVXRequestPtr CVXRequestResultController::request() const {
    std::lock_guard lock(mutex_);
    return request_;
}

void CVXRequestResultController::setRequest(CVXRequestPtr request) {
    std::lock_guard lock(mutex_);
    request_ = std::move(request);
}

CVXResponsePtr CVXRequestResultController::response() const {
    std::lock_guard lock(mutex_);
    return response_;
}

void CVXRequestResultController::setResponse(CVXResponsePtr response) {
    std::lock_guard lock(mutex_);
    response_ = std::move(response);
}

size_t CVXRequestResultController::index() const {
    std::lock_guard lock(mutex_);
    return index_;
}

// The sending channels append this link without asking it, so this test matters only where it is
// installed like any other interceptor.
bool CVXBlockRequestInterceptor::acceptRequest(const CVXRequestPtr& request) {
    if (!request || !interceptedRequest_) {
        return false;
    }
    return request == interceptedRequest_ ||
           (request->typeCode() == interceptedRequest_->typeCode() &&
            request->isEqual(*interceptedRequest_));
}

void CVXBlockRequestInterceptor::interceptWithResult(
    const CVXRequestResultControllerPtr& controller) {
    // Without a block the controller would not be handed on; startIntercept and returnNext avoid
    // that by checking implementsIntercept first.
    if (interceptBlock_) {
        interceptBlock_(controller);
    }
}

void CVXBlockRequestInterceptor::returnBackWithResult(
    const CVXRequestResultControllerPtr& controller) {
    // As with the intercept block, the block given here has to hand the controller on itself.
    if (returnBackBlock_) {
        returnBackBlock_(controller);
    }
}
