// The public-account service over REST: the ship's service accounts (user
// type 5 of the user service) and the articles they pushed (URL_REST_PUBLIC).
// Registered with the composite doer; replies are handled on the doer queue.
#pragma once

#include <string>

#include "channels/http/CVXHTTPBaseRequestDoer.h"

class CVXPublicRequestDoer : public CVXHTTPBaseRequestDoer {
public:
    CVXPublicRequestDoer();
    bool acceptRequestTypeCode(uint64_t typeCode) override;
    void doWithRequest(const CVXRequestPtr& request, Callback callback) override;

private:
    void doQueryList(const CVXRequestPtr& request, const Callback& callback);
    void doQueryInfo(const CVXRequestPtr& request, const Callback& callback);
    void doQueryHistory(const CVXRequestPtr& request, const Callback& callback);

    std::string baseUrl_;
    std::string publicUrl_;
    std::string xmppDomain_;
};
