/*
 * Builds the failure responses, one on top of the other; their bodies stay empty and only the
 * status marks the failure.
 */
#include "channels/request/CVXRequest.h"

#include "platform/foundation/Bundle.h"

std::shared_ptr<CVXResponse> CVXResponse::errorResponseWithInfo(std::string info) {
    auto response = CVXResponse::response();
    response->status().setIsError(true);
    response->status().setErrorInfo(std::move(info));
    return response;
}

std::shared_ptr<CVXResponse> CVXResponse::noResponse() {
    auto response =
        errorResponseWithInfo(platform::foundation::localizedString("ERROR_REQUEST_TIMEOUT"));
    // Added last, because the general failure leaves the code untouched.
    response->status().setErrorCode(kCVXRequestErrorNoResponse);
    return response;
}
