#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/CVXExpandoObject.h"
#include "core/CVXInteractionTarget.h"

// What the archiver asks of the modules that own conversations and calls,
// which sit above it. Each is found by its module's class name through the
// manager provider (CVXModuleService in core/CVXModuleServices.h); a missing
// one is skipped.

// The conversations now listed.
class CVXConversationDirectory {
public:
    static constexpr const char* kModuleClassName = "CVXConversationManager";

    virtual ~CVXConversationDirectory() = default;
    virtual std::vector<CVXInteractionTarget> conversationTargets() = 0;
};

// Where a call that never reached this phone is counted and listed.
class CVXMissedCallSink {
public:
    static constexpr const char* kModuleClassName = "CVXCallManager";

    virtual ~CVXMissedCallSink() = default;
    // Adds `count` to the missed-call counter.
    virtual void storeMissedCallCountsForStatus(int64_t count) = 0;
    // Puts the call-history record at the head of the call history.
    virtual void updateUnLineCallHistory(const std::shared_ptr<CVXExpandoObject>& record) = 0;
};
