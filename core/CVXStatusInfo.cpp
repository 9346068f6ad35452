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
