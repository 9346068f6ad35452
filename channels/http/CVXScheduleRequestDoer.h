// The cruise schedule service over REST (URL_REST_SCHEDULE): the passenger's
// schedule, one entry, and cancelling attendance of an activity. Registered
// with the composite doer; replies are handled on the doer queue.
#pragma once

#include <string>

#include "channels/http/CVXHTTPBaseRequestDoer.h"

class CVXScheduleRequestDoer : public CVXHTTPBaseRequestDoer {
public:
    CVXScheduleRequestDoer();
    bool acceptRequestTypeCode(uint64_t typeCode) override;
    void doWithRequest(const CVXRequestPtr& request, Callback callback) override;

private:
    std::string baseUrl_;
};
