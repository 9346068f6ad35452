/*
 * Ties one target to the parts that serve it: a sender and a message history, each made on first
 * request and then kept. Activating or deactivating the conversation carries both parts along and
 * tells the owning manager. Three separate locks guard the activation flags, the parts and the
 * info, and none is held while the parts are switched. The manager is held weakly, so a
 * conversation can outlive it and then works without its notices.
 */
#include "messaging/conversations/CVXConversation.h"

#include "core/CVXModuleServices.h"
#include "messaging/CVXMessageArchiver.h"
#include "messaging/CVXMessageHistor.h"
#include "messaging/CVXMessager.h"
#include "messaging/settings/CVXNotifySetting.h"
#include "modules/CVXFileManager.h"

// The target is read from info before info is moved into its member. Without an info or a target
// in it, the conversation gets type 0 and no identifier.
CVXConversation::CVXConversation(std::shared_ptr<CVXConversationInfo> info,
                                 std::shared_ptr<CVXPlatformInfrastructure> infrastructure,
                                 std::weak_ptr<CVXManagerProvider> managerProvider,
                                 std::weak_ptr<CVXConversationOwner> manager)
    : target_(info && info->target() ? *info->target() : CVXInteractionTarget(0, std::nullopt)),
      infrastructure_(std::move(infrastructure)),
      managerProvider_(std::move(managerProvider)),
      manager_(std::move(manager)),
      info_(info ? std::move(info) : std::make_shared<CVXConversationInfo>()) {}

CVXConversation::~CVXConversation() {
    // Nobody else holds the conversation any more, so its parts need no lock.
    if (activationApplied_) {
        if (messager_) {
            messager_->deactivate();
        }
        if (messageHistor_) {
            messageHistor_->deactivate();
        }
    }
}

void CVXConversation::activate() {
    p_setActivated(true);
}

void CVXConversation::deactivate() {
    p_setActivated(false);
}

void CVXConversation::p_setActivated(bool on) {
    // Bringing the parts along waits on the module's, the sender's and the
    // history's queues, so it runs without a lock: a caller on one of those
    // queues would otherwise wait for the lock while its queue waits for us.
    // Changes made meanwhile are picked up by the caller that is applying.
    {
        std::lock_guard lock(activationMutex_);
        if (activated_ == on) {
            return;
        }
        activated_ = on;
        // Another thread is already applying, and its loop will see the new wish. So a
        // deactivate() that arrives during an activation returns at once, before the parts are
        // off.
        if (applyingActivation_) {
            return;
        }
        applyingActivation_ = true;
    }
    for (;;) {
        bool target;
        {
            std::lock_guard lock(activationMutex_);
            // Compares what was last applied with what is wanted now. If the wish flipped off and
            // on again during the work, the two agree and nothing more is done.
            if (activationApplied_ == activated_) {
                applyingActivation_ = false;
                return;
            }
            target = activated_;
            activationApplied_ = target;
        }
        p_applyActivation(target);
    }
}

// On activation the manager hears of it before the parts start, and the event comes last in both
// directions, so its listeners find the parts already switched. The getters create missing parts,
// even when deactivating.
void CVXConversation::p_applyActivation(bool on) {
    auto manager = manager_.lock();
    if (on && manager) {
        manager->p_conversationDidActivate(shared_from_this());
    }
    if (auto sender = messager()) {
        on ? sender->activate() : sender->deactivate();
    }
    if (auto history = messageHistor()) {
        on ? history->activate() : history->deactivate();
    }
    if (manager) {
        manager->p_publish(on ? "activate" : "deactivate", shared_from_this());
    }
}

void CVXConversation::removeConversationFromList() {
    if (auto manager = manager_.lock()) {
        manager->removeConversationForTarget(target_);
    }
    // Only conversations with a passenger go on to have their pin to the top of the list cleared
    // in the notify settings.
    if (target_.type() != kCVXTargetTypeUser) {
        return;
    }
    auto provider = managerProvider_.lock();
    if (auto settings = CVXModuleService<CVXSettingService>(provider.get())) {
        settings->configNotifySettingForTarget(target_, [](const auto& record) {
            if (record) {
                record->setProperty("enableFixMessageAtTop", false);
            }
        });
    }
}

std::shared_ptr<CVXNotifySetting> CVXConversation::notifySetting() const {
    return std::make_shared<CVXNotifySetting>(target_, managerProvider_.lock());
}

// Without infrastructure this gives null, so callers must check. If the manager is gone, the
// history reports on the shared bus.
std::shared_ptr<CVXMessageHistor> CVXConversation::messageHistor() {
    std::lock_guard lock(partsMutex_);
    if (!messageHistor_ && infrastructure_) {
        auto manager = manager_.lock();
        auto bus = manager ? manager->eventBus() : CVXEventBus::sharedInstance();
        messageHistor_ = CVXMessageHistor::create(infrastructure_->dataStorager(), target_,
                                                  managerProvider_, bus);
    }
    return messageHistor_;
}

std::shared_ptr<CVXMessager> CVXConversation::messager() {
    std::lock_guard lock(partsMutex_);
    // The file manager and archiver are looked up once, when the sender is made. A provider that
    // is missing at that moment leaves the sender with null for both.
    if (!messager_ && infrastructure_) {
        auto provider = managerProvider_.lock();
        auto files = provider ? provider->managerForClass<CVXFileManager>() : nullptr;
        auto archiver = provider ? provider->managerForClass<CVXMessageArchiver>() : nullptr;
        messager_ = CVXMessager::create(infrastructure_, target_, files, archiver);
        if (auto manager = manager_.lock()) {
            messager_->setEventBus(manager->eventBus());
        }
    }
    return messager_;
}

// Built from the target alone, like isEqual(), so equal conversations hash alike and a new info
// does not move one within a hashed container.
size_t CVXConversation::hash() const {
    return target_.hash() + 1;
}

bool CVXConversation::isEqual(const CVXConversation& other) const {
    return target_ == other.target_;
}

// The caller gets its own reference, which stays valid when p_setInfo() swaps in another info.
std::shared_ptr<CVXConversationInfo> CVXConversation::info() const {
    std::lock_guard lock(infoMutex_);
    return info_;
}

// Null is ignored, which together with the constructor's default means info() never answers null.
// The target stays the one from construction, even if the new info names another.
void CVXConversation::p_setInfo(std::shared_ptr<CVXConversationInfo> info) {
    if (!info) {
        return;
    }
    std::lock_guard lock(infoMutex_);
    info_ = std::move(info);
}
