/*
 * Builds operation results: a failure made from text alone carries code -1, fail takes the
 * caller's code, and success is one constant made on first use.
 */
#include "core/CVXStatusInfo.h"

const CVXStatusInfo& CVXStatusInfo::succeed() {
    static const CVXStatusInfo success;
    return success;
}

CVXStatusInfo CVXStatusInfo::failedWithInfo(std::string info) {
    CVXStatusInfo s;
    s.setIsError(true);
    s.setErrorInfo(std::move(info));
    s.setErrorCode(-1);
    return s;
}

void CVXStatusInfo::fail(CVXStatusInfo* out, int64_t code, std::string info) {
    if (out) {
        out->setIsError(true);
        out->setErrorCode(code);
        out->setErrorInfo(std::move(info));
    }
}
