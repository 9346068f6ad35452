// The censored-word list of the user service over REST (URL_REST_USER).
// Registered with the composite doer; replies are handled on the doer queue.
#pragma once

#include <string>

#include "channels/http/CVXHTTPBaseRequestDoer.h"

class CVXCensorWordRequestDoer : public CVXHTTPBaseRequestDoer {
public:
    CVXCensorWordRequestDoer();
    bool acceptRequestTypeCode(uint64_t typeCode) override;
    void doWithRequest(const CVXRequestPtr& request, Callback callback) override;

private:
    std::string baseUrl_;
};
