#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/CVXExpandoObject.h"
#include "core/CVXFourCC.h"
#include "core/CVXMessageContent.h"

// Message kinds.
inline constexpr CVXFourCC kCVXMessageTypeAny = CVXMakeFourCC("any?");
inline constexpr CVXFourCC kCVXMessageTypeChat = CVXMakeFourCC("chat");
inline constexpr CVXFourCC kCVXMessageTypeNotification = CVXMakeFourCC("ntfy");
inline constexpr CVXFourCC kCVXMessageTypeBroadcast = CVXMakeFourCC("brst");
// Message statuses (0 is none).
inline constexpr CVXFourCC kCVXMessageStatusUnsent = CVXMakeFourCC("usnt");
inline constexpr CVXFourCC kCVXMessageStatusPlayed = CVXMakeFourCC("apld");
// Group member notification kinds.
inline constexpr CVXFourCC kCVXNotificationMemberExited = CVXMakeFourCC("gmed");
inline constexpr CVXFourCC kCVXNotificationMemberJoined = CVXMakeFourCC("gmjd");
inline constexpr CVXFourCC kCVXNotificationMemberKicked = CVXMakeFourCC("gmkd");
inline constexpr CVXFourCC kCVXNotificationMemberInvited = CVXMakeFourCC("gmiv");

// A message. Identifier, peer, time and status are columns of the stored
// message, not part of its JSON; everything else is metadata.
class CVXMessage : public CVXExpandoObject {
public:
    virtual CVXFourCC type() const { return kCVXMessageTypeAny; }
    virtual std::string summary() const { return {}; }
    // A message of the same kind with the same fields and properties, for one
    // who wants to change a message others share (a chat message's content
    // object is shared with the original: contents are not changed in place).
    virtual std::shared_ptr<CVXMessage> copyMessage() const {
        return std::make_shared<CVXMessage>(*this);
    }

    const std::string& identifier() const { return identifier_; }
    void setIdentifier(std::string v) { identifier_ = std::move(v); }
    const std::string& peer() const { return peer_; }
    void setPeer(std::string v) { peer_ = std::move(v); }
    std::optional<CVXValue::Date> time() const { return time_; }
    void setTime(std::optional<CVXValue::Date> v) { time_ = v; }
    CVXFourCC status() const { return status_; }
    void setStatus(CVXFourCC v) { status_ = v; }

private:
    std::string identifier_;
    std::string peer_;
    std::optional<CVXValue::Date> time_;
    CVXFourCC status_ = 0;
};

// The one operation of messages that carry a content.
class CVXContentMessage {
public:
    virtual ~CVXContentMessage() = default;
    virtual std::shared_ptr<CVXMessageContent> content() const = 0;
};

class CVXChatMessage : public CVXMessage, public CVXContentMessage {
public:
    CVXChatMessage() : content_(std::make_shared<CVXMessageContent>()) {}
    // A message whose stored text is read on its first use (see
    // deferMetadataJSONString); its content comes from that text.
    explicit CVXChatMessage(std::string storedText) {
        deferMetadataJSONString(std::move(storedText));
    }

    CVXFourCC type() const override { return kCVXMessageTypeChat; }
    std::string summary() const override { return content()->summary(); }
    std::shared_ptr<CVXMessage> copyMessage() const override {
        return std::make_shared<CVXChatMessage>(*this);
    }

    bool isGroupMessage() const {
        readDeferred();
        return isGroupMessage_;
    }
    void setIsGroupMessage(bool v) {
        willChange();
        isGroupMessage_ = v;
    }
    bool isPublicMessage() const {
        readDeferred();
        return isPublicMessage_;
    }
    void setIsPublicMessage(bool v) {
        willChange();
        isPublicMessage_ = v;
    }
    // Never null: a message without one holds an empty content of kind 0.
    std::shared_ptr<CVXMessageContent> content() const override {
        readDeferred();
        return content_;
    }
    void setContent(std::shared_ptr<CVXMessageContent> v);

    std::string metadataJSONString() const override;

protected:
    bool readMetadataText(std::string_view text) override;

private:
    bool isGroupMessage_ = false;
    bool isPublicMessage_ = false;
    std::shared_ptr<CVXMessageContent> content_;
};

class CVXNotificationMessage : public CVXMessage {
public:
    explicit CVXNotificationMessage(CVXFourCC notificationType = 0)
        : notificationType_(notificationType) {}
    static std::shared_ptr<CVXNotificationMessage> notificationForType(CVXFourCC type) {
        return std::make_shared<CVXNotificationMessage>(type);
    }

    CVXFourCC type() const override { return kCVXMessageTypeNotification; }
    std::string summary() const override;
    std::shared_ptr<CVXMessage> copyMessage() const override {
        return std::make_shared<CVXNotificationMessage>(*this);
    }
    CVXFourCC notificationType() const {
        readDeferred();
        return notificationType_;
    }

    // The member's record ("gmed", "gmjd", "gmkd"); never null.
    std::shared_ptr<CVXExpandoObject> memberInfo() const;
    void setMemberInfo(std::shared_ptr<CVXExpandoObject> v) { setProperty("memberInfo", v); }
    std::string reason() const { return property("reason").toString(); }
    void setReason(std::string v) { setProperty("reason", std::move(v)); }
    std::string kickFromUser() const { return property("kickFromUser").toString(); }
    void setKickFromUser(std::string v) { setProperty("kickFromUser", std::move(v)); }
    std::string inviteFrom() const { return property("inviteFrom").toString(); }
    void setInviteFrom(std::string v) { setProperty("inviteFrom", std::move(v)); }
    // The invited members ("gmiv"), in order.
    std::vector<std::shared_ptr<CVXExpandoObject>> memberInfos() const;
    void setMemberInfos(const std::vector<std::shared_ptr<CVXExpandoObject>>& v);

    std::string metadataJSONString() const override;

protected:
    bool readMetadataText(std::string_view text) override;

private:
    CVXFourCC notificationType_;
};

// Broadcasts are never stored; their JSON is the plain metadata.
class CVXBroadcastMessage : public CVXMessage {
public:
    explicit CVXBroadcastMessage(CVXFourCC broadcastType = 0) : broadcastType_(broadcastType) {}
    static std::shared_ptr<CVXBroadcastMessage> broadcastForType(CVXFourCC type) {
        return std::make_shared<CVXBroadcastMessage>(type);
    }
    CVXFourCC type() const override { return kCVXMessageTypeBroadcast; }
    CVXFourCC broadcastType() const { return broadcastType_; }
    std::shared_ptr<CVXMessage> copyMessage() const override {
        return std::make_shared<CVXBroadcastMessage>(*this);
    }

private:
    CVXFourCC broadcastType_;
};
