// The request channel every module uses: installed interceptors act on a
// request on its way out and on its response on its way back, around an inner
// channel. Thread-safe. A walk runs on the queues its interceptors and the
// inner channel use; a blocking send through interceptors waits at most the
// intercepted time limit (CVXRequestTimeLimits).
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "channels/request/CVXRequestChannel.h"
#include "channels/request/CVXRequestInterceptor.h"

class CVXInterceptedRequestChannel : public CVXRequestChannel {
public:
    // Without an inner channel every send fails at once.
    explicit CVXInterceptedRequestChannel(std::shared_ptr<CVXRequestChannel> inner);

    // Install order is chain order; the same interceptor may be installed twice
    // and then takes part twice.
    void installInterceptor(CVXRequestInterceptorPtr interceptor);
    // Removes every occurrence.
    void uninstallInterceptor(const CVXRequestInterceptorPtr& interceptor);
    void uninstallAllInterceptors();

    CVXResponsePtr sendRequest(const CVXRequestPtr& request) override;
    void postRequest(const CVXRequestPtr& request, ResultBlock result) override;

private:
    std::vector<CVXRequestInterceptorPtr> interceptorsFor(const CVXRequestPtr& request) const;

    std::shared_ptr<CVXRequestChannel> inner_;
    mutable std::mutex mutex_;
    std::vector<CVXRequestInterceptorPtr> interceptors_;
};

// Hands each request to the one member transport that accepts its type code.
// A code no member accepts fails at once.
class CVXAggregateRequestChannel : public CVXRequestChannel {
public:
    void addRequestChannel(std::shared_ptr<CVXFilterableRequestChannel> channel);
    void removeRequestChannel(const std::shared_ptr<CVXFilterableRequestChannel>& channel);
    void removeAllRequestChannels();

    CVXResponsePtr sendRequest(const CVXRequestPtr& request) override;
    void postRequest(const CVXRequestPtr& request, ResultBlock result) override;

private:
    std::shared_ptr<CVXFilterableRequestChannel> channelFor(const CVXRequestPtr& request) const;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<CVXFilterableRequestChannel>> channels_;
};
