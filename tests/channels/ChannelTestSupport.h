#pragma once

#include "channels/request/CVXRequestChannel.h"

namespace testsupport {

// Shortens the blocking sends' time limits for the life of the scope.
class ScopedRequestTimeLimits {
public:
    ScopedRequestTimeLimits(double transport, double intercepted, double iqReply)
        : previous_(CVXRequestTimeLimits::current()) {
        CVXRequestTimeLimits::setCurrent({transport, intercepted, iqReply});
    }
    ~ScopedRequestTimeLimits() { CVXRequestTimeLimits::setCurrent(previous_); }

private:
    CVXRequestTimeLimits previous_;
};

}  // namespace testsupport
