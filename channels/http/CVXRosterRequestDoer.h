// A user's presence status from the XMPP server's presence plug-in
// (URL_PLUGINS), as plain text. Registered with the composite doer; replies
// are handled on the doer queue.
#pragma once

#include <string>

#include "channels/http/CVXHTTPBaseRequestDoer.h"

class CVXRosterRequestDoer : public CVXHTTPBaseRequestDoer {
public:
    CVXRosterRequestDoer();
    bool acceptRequestTypeCode(uint64_t typeCode) override;
    void doWithRequest(const CVXRequestPtr& request, Callback callback) override;

private:
    std::string baseUrl_;
};
