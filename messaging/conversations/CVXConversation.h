#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>

#include "core/CVXConversationInfo.h"
#include "core/CVXExpandoObject.h"
#include "core/CVXModuleProtocols.h"

class CVXConversation;
class CVXEventBus;
class CVXMessager;
class CVXMessageHistor;
class CVXNotifySetting;

// What a conversation asks of the module that lists it.
class CVXConversationOwner {
public:
    virtual ~CVXConversationOwner() = default;
    // On the module queue: the count goes to 0 where messages count, so no
    // increment is lost against the reset.
    virtual void p_conversationDidActivate(
        const std::shared_ptr<CVXConversation>& conversation) = 0;
    virtual void p_publish(const char* type,
                           const std::shared_ptr<CVXConversation>& conversation) = 0;
    virtual void removeConversationForTarget(const CVXInteractionTarget& target) = 0;
    virtual const std::shared_ptr<CVXEventBus>& eventBus() const = 0;
};

// One conversation: its record, and while someone holds it, the sender and
// history of its target. The record is replaced, never changed in place, so
// a reader on any queue holds a consistent snapshot; the module makes every
// change on its own queue.
class CVXConversation : public CVXObject, public std::enable_shared_from_this<CVXConversation> {
public:
    CVXConversation(std::shared_ptr<CVXConversationInfo> info,
                    std::shared_ptr<CVXPlatformInfrastructure> infrastructure,
                    std::weak_ptr<CVXManagerProvider> managerProvider,
                    std::weak_ptr<CVXConversationOwner> manager);
    ~CVXConversation() override;

    // The open chat's conversation: its unread count goes to 0 and stays
    // there until deactivate(). Each publishes its event once per change.
    void activate();
    void deactivate();
    // Takes it off the list at the user's request; a passenger's
    // conversation is unpinned too.
    void removeConversationFromList();

    // The decision whether and how the target's messages are announced,
    // read from the settings as they are when asked.
    std::shared_ptr<CVXNotifySetting> notifySetting() const;
    // Made on first use.
    std::shared_ptr<CVXMessageHistor> messageHistor();
    std::shared_ptr<CVXMessager> messager();

    size_t hash() const;
    bool isEqual(const CVXConversation& other) const;
    bool isActivated() const { return activated_; }
    std::shared_ptr<CVXConversationInfo> info() const;
    const CVXInteractionTarget& target() const { return target_; }

    // The module's side: replaces the record.
    void p_setInfo(std::shared_ptr<CVXConversationInfo> info);

private:
    const CVXInteractionTarget target_;
    std::shared_ptr<CVXPlatformInfrastructure> infrastructure_;
    std::weak_ptr<CVXManagerProvider> managerProvider_;
    std::weak_ptr<CVXConversationOwner> manager_;

    mutable std::mutex infoMutex_;
    std::shared_ptr<CVXConversationInfo> info_;

    void p_setActivated(bool on);
    void p_applyActivation(bool on);

    // The state asked for (activated_) and the one the parts were last
    // brought to; one caller at a time applies, never under the lock.
    std::mutex activationMutex_;
    std::atomic<bool> activated_{false};
    bool activationApplied_ = false;
    bool applyingActivation_ = false;
    std::mutex partsMutex_;
    std::shared_ptr<CVXMessager> messager_;
    std::shared_ptr<CVXMessageHistor> messageHistor_;
};
