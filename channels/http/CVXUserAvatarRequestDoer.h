// Uploads the passenger's own avatar picture to the user service
// (URL_REST_USER) as a multipart file part. Registered with the composite
// doer; the reply is handled on the doer queue.
#pragma once

#include <string>

#include "channels/http/CVXHTTPBaseRequestDoer.h"

class CVXUserAvatarRequestDoer : public CVXHTTPBaseRequestDoer {
public:
    CVXUserAvatarRequestDoer();
    bool acceptRequestTypeCode(uint64_t typeCode) override;
    void doWithRequest(const CVXRequestPtr& request, Callback callback) override;

    // The content type a file part gets from its name's extension.
    static std::string contentTypeForFileName(const std::string& fileName);

private:
    std::string baseUrl_;
};
