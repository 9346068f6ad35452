#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/CVXInteractionTarget.h"
#include "value/CVXValue.h"

namespace platform::image {
class Image;
}

// The stored record of one conversation: its target, unread count and the
// summary and time of its last message. The draft is shown with it but kept
// as a setting of its own, never in this record's row.
class CVXConversationInfo : public CVXObject {
public:
    CVXConversationInfo() = default;
    explicit CVXConversationInfo(std::optional<CVXInteractionTarget> target)
        : target_(std::move(target)) {}
    static std::shared_ptr<CVXConversationInfo> infoWithTarget(CVXInteractionTarget target) {
        return std::make_shared<CVXConversationInfo>(std::move(target));
    }

    const std::optional<CVXInteractionTarget>& target() const { return target_; }
    int64_t unreadCount() const { return unreadCount_; }
    void setUnreadCount(int64_t v) { unreadCount_ = v; }
    const std::string& lastMessage() const { return lastMessage_; }
    void setLastMessage(std::string v) { lastMessage_ = std::move(v); }
    std::optional<CVXValue::Date> lastMessageTime() const { return lastMessageTime_; }
    void setLastMessageTime(std::optional<CVXValue::Date> v) { lastMessageTime_ = v; }
    const std::string& draftMessage() const { return draftMessage_; }
    void setDraftMessage(std::string v) { draftMessage_ = std::move(v); }

    // The target's name and picture as its descriptor gives them at the
    // moment of reading (they follow the contact's changes); none without.
    std::optional<std::string> displayTitle() const;
    std::shared_ptr<platform::image::Image> displayImage() const;

private:
    std::optional<CVXInteractionTarget> target_;
    int64_t unreadCount_ = 0;
    std::string lastMessage_;
    std::optional<CVXValue::Date> lastMessageTime_;
    std::string draftMessage_;
};
