// Request interceptors and the controller that carries one request's walk
// through them. A controller is used by one step at a time: each step hands it
// on with exactly one of returnNext, returnBack or returnCurrent, from any
// queue. The walk's owner holds the controller; interceptors may keep it until
// they hand it on. A walk dropped before it ended still answers its sender,
// with an error, when the last holder lets the controller go.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "channels/request/CVXRequest.h"

class CVXRequestResultController;
using CVXRequestResultControllerPtr = std::shared_ptr<CVXRequestResultController>;

class CVXRequestInterceptor {
public:
    virtual ~CVXRequestInterceptor() = default;
    // True when this interceptor wants to see the request.
    virtual bool acceptRequest(const CVXRequestPtr& request) = 0;

    // Acting on the way out and on the way back are optional: an interceptor
    // says which it does; one that does neither is passed over.
    virtual bool implementsIntercept() const { return false; }
    virtual void interceptWithResult(const CVXRequestResultControllerPtr&) {}
    virtual bool implementsReturnBack() const { return false; }
    virtual void returnBackWithResult(const CVXRequestResultControllerPtr&) {}
};
using CVXRequestInterceptorPtr = std::shared_ptr<CVXRequestInterceptor>;

class CVXRequestResultController : public std::enable_shared_from_this<CVXRequestResultController> {
public:
    using Handler = std::function<void(CVXRequestPtr, CVXResponsePtr)>;

    // The walk's interceptors, the starting position and the handler called
    // once when the walk ends. Nothing without a handler.
    static CVXRequestResultControllerPtr create(std::vector<CVXRequestInterceptorPtr> interceptors,
                                                size_t index, Handler handler);

    // Starts at the current position: that interceptor's intercept, or on to
    // the next one that has one.
    void startIntercept();
    // On towards the transport: the next interceptor with an intercept; the
    // walk ends when there is none.
    void returnNext();
    // Back towards the sender: the previous interceptor with a return-back;
    // the walk ends after position 0.
    void returnBack();
    // Ends the walk: the handler gets the current request and response. Later
    // calls do nothing.
    void returnCurrent();

    CVXRequestPtr request() const;
    void setRequest(CVXRequestPtr request);
    CVXResponsePtr response() const;
    void setResponse(CVXResponsePtr response);

    size_t index() const;

    CVXRequestResultController(std::vector<CVXRequestInterceptorPtr> interceptors, size_t index,
                               Handler handler);
    ~CVXRequestResultController();
    CVXRequestResultController(const CVXRequestResultController&) = delete;
    CVXRequestResultController& operator=(const CVXRequestResultController&) = delete;

private:
    mutable std::mutex mutex_;
    std::vector<CVXRequestInterceptorPtr> interceptors_;
    size_t index_;
    Handler handler_;
    CVXRequestPtr request_;
    CVXResponsePtr response_;
};

// The last link of every walk: made for one request, its blocks send it on.
class CVXBlockRequestInterceptor : public CVXRequestInterceptor {
public:
    using Block = std::function<void(const CVXRequestResultControllerPtr&)>;

    explicit CVXBlockRequestInterceptor(CVXRequestPtr request)
        : interceptedRequest_(std::move(request)) {}
    static std::shared_ptr<CVXBlockRequestInterceptor> blockRequestInterceptorForRequest(
        CVXRequestPtr request) {
        return std::make_shared<CVXBlockRequestInterceptor>(std::move(request));
    }

    void setInterceptBlock(Block block) { interceptBlock_ = std::move(block); }
    void setReturnBackBlock(Block block) { returnBackBlock_ = std::move(block); }

    // Only its own request (the same object, or one with the same code and
    // equal properties).
    bool acceptRequest(const CVXRequestPtr& request) override;
    // A missing block counts as not implemented, so the walk never stalls on it.
    bool implementsIntercept() const override { return static_cast<bool>(interceptBlock_); }
    void interceptWithResult(const CVXRequestResultControllerPtr& controller) override;
    bool implementsReturnBack() const override { return static_cast<bool>(returnBackBlock_); }
    void returnBackWithResult(const CVXRequestResultControllerPtr& controller) override;

private:
    CVXRequestPtr interceptedRequest_;
    Block interceptBlock_;
    Block returnBackBlock_;
};
