// The order service over REST (URL_REST_ORDER): the passenger's orders, page
// by page. Registered with the composite doer; replies are handled on the
// doer queue.
#pragma once

#include <string>

#include "channels/http/CVXHTTPBaseRequestDoer.h"

class CVXOrderRequestDoer : public CVXHTTPBaseRequestDoer {
public:
    CVXOrderRequestDoer();
    bool acceptRequestTypeCode(uint64_t typeCode) override;
    void doWithRequest(const CVXRequestPtr& request, Callback callback) override;

private:
    std::string baseUrl_;
};
