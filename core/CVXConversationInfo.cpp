/*
 * Reads title and picture through the target's descriptor on every call, keeping no copy; without
 * target or descriptor both are empty.
 */
#include "core/CVXConversationInfo.h"

#include "core/CVXDescriptor.h"

std::optional<std::string> CVXConversationInfo::displayTitle() const {
    auto descriptor = target_ ? target_->descriptor() : nullptr;
    return descriptor ? descriptor->name() : std::nullopt;
}

CVXImageRef CVXConversationInfo::displayImage() const {
    auto descriptor = target_ ? target_->descriptor() : nullptr;
    return descriptor ? descriptor->avatar() : nullptr;
}
