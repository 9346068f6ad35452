// A server request (type code plus named parameters) and its response
// (status plus body). Values built on the sender's queue and handed over:
// nobody changes a request after sending it; a response is written by one
// producer at a time as it travels back. Shared by whoever holds them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "channels/request/CVXRequestTypeCode.h"
#include "core/CVXExpandoObject.h"
#include "core/CVXStatusInfo.h"

class CVXRequest : public CVXExpandoObject {
public:
    explicit CVXRequest(int64_t typeCode) : typeCode_(typeCode) {}

    static std::shared_ptr<CVXRequest> requestWithTypeCode(uint64_t typeCode) {
        return std::make_shared<CVXRequest>(static_cast<int64_t>(typeCode));
    }
    int64_t typeCode() const { return typeCode_; }

private:
    int64_t typeCode_;
};

// The error code of a response that never came (a time limit passed, or no
// transport carries the request).
inline constexpr int64_t kCVXRequestErrorNoResponse = -1001;

class CVXResponse {
public:
    CVXResponse() : body_(CVXExpandoObject::expando()) {}
    CVXResponse(const CVXResponse&) = delete;
    CVXResponse& operator=(const CVXResponse&) = delete;

    // A success with an empty body and a status of its own.
    static std::shared_ptr<CVXResponse> response() { return std::make_shared<CVXResponse>(); }
    // A failure carrying the text; the error code stays 0.
    static std::shared_ptr<CVXResponse> errorResponseWithInfo(std::string info);
    // What a sender gets when no answer came (a time limit passed, or no
    // transport carries the code): a failure with the localized
    // ERROR_REQUEST_TIMEOUT text and kCVXRequestErrorNoResponse, never a
    // success with an empty body.
    static std::shared_ptr<CVXResponse> noResponse();

    CVXStatusInfo& status() { return status_; }
    const CVXStatusInfo& status() const { return status_; }
    // Always the object made with the response; producers fill its properties.
    const std::shared_ptr<CVXExpandoObject>& body() const { return body_; }

private:
    CVXStatusInfo status_;
    std::shared_ptr<CVXExpandoObject> body_;
};

using CVXRequestPtr = std::shared_ptr<CVXRequest>;
using CVXResponsePtr = std::shared_ptr<CVXResponse>;
