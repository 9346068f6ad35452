#include "messaging/conversations/CVXConversationManager.h"

#include <algorithm>
#include <chrono>

#include "core/CVXAccountLifecycleManager.h"
#include "core/CVXAuthorizationIdentifier.h"
#include "core/CVXDataStorager.h"
#include "core/CVXEvents.h"
#include "core/CVXInteractionTargetMapper.h"
#include "core/CVXModuleServices.h"
#include "modules/friends/CVXFriendApplyManager.h"
#include "modules/groups/CVXGroup.h"
#include "platform/foundation/Bundle.h"
#include "platform/log/Log.h"

CVX_REGISTER_MODULE(CVXConversationManager)

namespace {

std::shared_ptr<CVXConversationInfo> copyOf(const std::shared_ptr<CVXConversationInfo>& info) {
    return std::make_shared<CVXConversationInfo>(*info);
}

// The target of a friend or group in an event's argument.
std::optional<CVXInteractionTarget> targetOf(const CVXValue& argument, const char* key) {
    auto object = argument[key].object<CVXTargetObject>();
    if (!object) {
        return std::nullopt;
    }
    auto target = object->target();
    return target.identifier() ? std::optional(target) : std::nullopt;
}

}  // namespace

CVXConversationManager::CVXConversationManager(const CVXModuleArgs& args)
    : CVXModule(args), eventBus_(CVXEventBus::sharedInstance()) {}

void CVXConversationManager::setupWithContainer(CVXModuleContainer& container) {
    CVXModule::setupWithContainer(container);
    std::weak_ptr<CVXConversationManager> weakSelf = weak_from_this();
    if (auto lifecycle = container.accountLifecycle()) {
        lifecycle->registerInitializationHandler(
            [weakSelf](const std::shared_ptr<CVXAuthorizationIdentifier>& identity) {
                if (auto self = weakSelf.lock()) {
                    std::string account = identity ? identity->peer : self->p_currentAccount();
                    dispatchSyncOnQueue(self->moduleQueue, self->queueTag,
                                        [&] { self->p_synchronize(account); });
                }
            },
            platform::foundation::localizedString("STR_INITIAL_CONVERSATION"));
        // The list belongs to the account: gone at its logout, so the next
        // account's first messages find none of it.
        lifecycle->registerFinalizationHandler(
            [weakSelf](const std::shared_ptr<CVXAuthorizationIdentifier>&) {
                if (auto self = weakSelf.lock()) {
                    dispatchSyncOnQueue(self->moduleQueue, self->queueTag,
                                        [&] { self->p_forgetAccount(); });
                }
            },
            platform::foundation::localizedString("STR_FINALIZE_CONVERSATION"));
    }
    auto subscribe = [&](const char* event, CVXEventToken* token, auto handler) {
        auto setter = eventBus_->subscribeEvent(
            event, [weakSelf, handler](const std::string&, const CVXValue& argument) {
                if (auto self = weakSelf.lock()) {
                    handler(*self, argument);
                }
            });
        setter->setToken()(token);
    };
    subscribe(CVXEvent::MsgArchived, &eventToken1,
              [](CVXConversationManager& self, const CVXValue& argument) {
                  auto message = argument["message"].object<CVXMessage>();
                  auto provider = self.managerProvider.lock();
                  auto target =
                      CVXInteractionTargetMapper::targetFromMessage(message, provider.get());
                  if (!target || !target->identifier()) {
                      return;
                  }
                  dispatchSyncOnQueue(self.moduleQueue, self.queueTag,
                                      [&] { self.p_handleTarget(*target, message); });
              });
    subscribe(CVXEvent::FriendChanged, &eventToken2,
              [](CVXConversationManager& self, const CVXValue& argument) {
                  self.p_handleMemberChange(argument, "friend", false);
              });
    subscribe(CVXEvent::GroupChanged, &eventToken3,
              [](CVXConversationManager& self, const CVXValue& argument) {
                  self.p_handleMemberChange(argument, "group", true);
              });
}

void CVXConversationManager::teardownWithContainer(CVXModuleContainer& container) {
    eventBus_->unsubscribeForToken(eventToken1);
    eventBus_->unsubscribeForToken(eventToken2);
    eventBus_->unsubscribeForToken(eventToken3);
    CVXModule::teardownWithContainer(container);
}

void CVXConversationManager::p_handleMemberChange(const CVXValue& argument, const char* objectKey,
                                                  bool group) {
    std::string type = argument["type"].toString();
    auto target = targetOf(argument, objectKey);
    if (!target) {
        return;
    }
    std::weak_ptr<CVXConversationManager> weakSelf = weak_from_this();
    if (type == "added" && group) {
        auto added = argument[objectKey].object<CVXGroup>();
        dispatchAsyncOnQueue(moduleQueue, queueTag, [weakSelf, target = *target, added] {
            if (auto self = weakSelf.lock()) {
                self->p_handleGroupAdded(target, added);
            }
        });
    } else if (type == "added") {
        dispatchAsyncOnQueue(moduleQueue, queueTag, [weakSelf, target = *target] {
            if (auto self = weakSelf.lock()) {
                self->p_handleFriendAdded(target);
            }
        });
    } else if (type == "removed") {
        removeConversationForTarget(*target);
    }
}

void CVXConversationManager::synchronizeConversations() {
    std::string account = p_currentAccount();
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] { p_synchronize(account); });
}

void CVXConversationManager::p_synchronize(const std::string& account) {
    // Another account's conversations must not be handed out again; the same
    // account's live ones stay the same objects, so an open chat stays active.
    if (account_ != account) {
        createdConversations.clear();
    }
    account_ = account;
    listed_.clear();
    auto store = dataStorager.lock();
    CVXStatusInfo error;
    CVXValue::List records =
        store ? store->objectsForType(kCVXRecordTypeConversation, error) : CVXValue::List{};
    if (error.isError()) {
        platform::log::warn(platform::log::Modules, "conversations: the list was not read");
    }
    CVXValue::List list;
    for (const auto& record : records) {
        auto info = record.object<CVXConversationInfo>();
        if (!info || !info->target() || !info->target()->identifier()) {
            continue;
        }
        std::string key = info->target()->description();
        auto conversation = createdConversations[key].lock();
        if (conversation) {
            if (conversation->isActivated() && info->unreadCount() != 0) {
                info->setUnreadCount(0);
                p_store(info);
            }
            info->setDraftMessage(conversation->info()->draftMessage());
            conversation->p_setInfo(info);
        } else {
            conversation = std::make_shared<CVXConversation>(info, platformInfrastructure,
                                                             managerProvider, weak_from_this());
            createdConversations[key] = conversation;
        }
        listed_[key] = conversation;
        list.emplace_back(std::static_pointer_cast<CVXObject>(conversation));
    }
    eventBus_->publishEvent(CVXEvent::ConversationChanged,
                            CVXValue::map({{"type", "synchronized"}, {"conversations", list}}));
}

void CVXConversationManager::p_forgetAccount() {
    listed_.clear();
    // Only an open chat's conversation is kept, emptied: should the same
    // account log in again, the chat stays the listed object.
    std::erase_if(createdConversations, [](auto& entry) {
        auto conversation = entry.second.lock();
        return !conversation || !conversation->isActivated();
    });
    for (auto& [key, weak] : createdConversations) {
        if (auto conversation = weak.lock()) {
            auto info = std::make_shared<CVXConversationInfo>(conversation->target());
            info->setLastMessageTime(CVXValue::currentDate());
            conversation->p_setInfo(info);
        }
    }
    eventBus_->publishEvent(
        CVXEvent::ConversationChanged,
        CVXValue::map({{"type", "synchronized"}, {"conversations", CVXValue::List{}}}));
}

CVXConversationManager::Conversations CVXConversationManager::conversations() {
    Conversations out;
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        out.reserve(listed_.size());
        for (const auto& entry : listed_) {
            out.push_back(entry.second);
        }
    });
    return out;
}

std::vector<CVXInteractionTarget> CVXConversationManager::conversationTargets() {
    std::vector<CVXInteractionTarget> out;
    for (const auto& conversation : conversations()) {
        out.push_back(conversation->target());
    }
    return out;
}

std::shared_ptr<CVXConversation> CVXConversationManager::conversationForTarget(
    const CVXInteractionTarget& target) {
    std::shared_ptr<CVXConversation> conversation;
    dispatchSyncOnQueue(moduleQueue, queueTag,
                        [&] { conversation = p_conversationForTarget(target); });
    return conversation;
}

std::shared_ptr<CVXConversation> CVXConversationManager::p_conversationForTarget(
    const CVXInteractionTarget& target) {
    std::string key = target.description();
    auto& slot = createdConversations[key];
    if (auto live = slot.lock()) {
        return live;
    }
    auto info = std::make_shared<CVXConversationInfo>(target);
    info->setUnreadCount(0);
    info->setLastMessageTime(CVXValue::currentDate());
    auto conversation = std::make_shared<CVXConversation>(info, platformInfrastructure,
                                                          managerProvider, weak_from_this());
    slot = conversation;
    // Forget the targets whose conversations have all gone.
    if (createdConversations.size() % 256 == 0) {
        std::erase_if(createdConversations,
                      [](const auto& entry) { return entry.second.expired(); });
    }
    return conversation;
}

std::shared_ptr<CVXConversation> CVXConversationManager::activatedConversation() {
    std::shared_ptr<CVXConversation> active;
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        for (const auto& entry : listed_) {
            if (entry.second->isActivated()) {
                active = entry.second;
                return;
            }
        }
    });
    return active;
}

int64_t CVXConversationManager::allUnreadCount() {
    int64_t count = 0;
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        for (const auto& entry : listed_) {
            if (!entry.second->isActivated()) {
                count += entry.second->info()->unreadCount();
            }
        }
    });
    return count;
}

void CVXConversationManager::removeConversationForTarget(const CVXInteractionTarget& target) {
    std::weak_ptr<CVXConversationManager> weakSelf = weak_from_this();
    dispatchAsyncOnQueue(moduleQueue, queueTag, [weakSelf, target] {
        if (auto self = weakSelf.lock()) {
            self->p_removeConversationForTarget(target);
        }
    });
}

bool CVXConversationManager::p_isListed(const CVXConversation& conversation) const {
    auto it = listed_.find(conversation.target().description());
    return it != listed_.end() && it->second.get() == &conversation;
}

void CVXConversationManager::p_handleTarget(const CVXInteractionTarget& target,
                                            const std::shared_ptr<CVXMessage>& message) {
    auto conversation = p_conversationForTarget(target);
    const char* type = "updated";
    if (!p_isListed(*conversation)) {
        listed_[target.description()] = conversation;
        type = "inserted";
    }
    auto info = copyOf(conversation->info());
    if (!conversation->isActivated()) {
        info->setUnreadCount(info->unreadCount() + 1);
    }
    info->setLastMessage(message ? message->summary() : std::string());
    info->setLastMessageTime(message && message->time() ? *message->time()
                                                        : CVXValue::currentDate());
    conversation->p_setInfo(info);
    p_store(info);
    p_publish(type, conversation);
}

void CVXConversationManager::p_conversationDidActivate(
    const std::shared_ptr<CVXConversation>& conversation) {
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        auto info = conversation->info();
        if (info->unreadCount() == 0) {
            return;
        }
        auto cleared = copyOf(info);
        cleared->setUnreadCount(0);
        conversation->p_setInfo(cleared);
        if (p_isListed(*conversation)) {
            p_store(cleared);
        }
    });
}

void CVXConversationManager::p_handleFriendAdded(const CVXInteractionTarget& target) {
    if (p_isListed(*p_conversationForTarget(target))) {
        return;
    }
    // The requests are read off the module queue: their module may be busy
    // answering one over the network.
    std::weak_ptr<CVXConversationManager> weakSelf = weak_from_this();
    platform::dispatch::globalQueue()->async([weakSelf, target] {
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        bool theyAsked = false;
        auto provider = self->managerProvider.lock();
        if (auto applies =
                provider ? provider->managerForClass<CVXFriendApplyManager>() : nullptr) {
            for (const auto& apply : applies->friendApplys()) {
                theyAsked = theyAsked || apply->target().identifier() == target.identifier();
            }
        }
        std::string notice = platform::foundation::localizedString(
            theyAsked ? "STR_AGREED_FRIEND_APPLY" : "STR_FRIEND_APPLY_AGREED");
        dispatchAsyncOnQueue(self->moduleQueue, self->queueTag, [self, target, notice] {
            self->p_addNoticeConversation(target, notice);
        });
    });
}

void CVXConversationManager::p_handleGroupAdded(const CVXInteractionTarget& target,
                                                const std::shared_ptr<CVXGroup>& group) {
    if (!group || p_isListed(*p_conversationForTarget(target))) {
        return;
    }
    // The group's information may have to be fetched: that wait happens off
    // the module queue, so the list and every screen reading it go on.
    std::weak_ptr<CVXConversationManager> weakSelf = weak_from_this();
    platform::dispatch::globalQueue()->async([weakSelf, target, group] {
        auto info = group->info();
        if (!info) {
            return;
        }
        if (!info->storedObject()) {
            info->immediateSynchronize();
            if (!info->storedObject()) {
                return;  // unknown group: no conversation
            }
        }
        std::string notice = platform::foundation::localizedString(
            group->isOwner() ? "STR_GROUP_CREATED" : "STR_GROUP_JOINED");
        auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        dispatchAsyncOnQueue(self->moduleQueue, self->queueTag, [self, target, notice] {
            self->p_addNoticeConversation(target, notice);
        });
    });
}

void CVXConversationManager::p_addNoticeConversation(const CVXInteractionTarget& target,
                                                     const std::string& notice) {
    auto conversation = p_conversationForTarget(target);
    if (p_isListed(*conversation)) {
        return;
    }
    auto info = copyOf(conversation->info());
    info->setUnreadCount(0);
    info->setLastMessage(notice);
    info->setLastMessageTime(CVXValue::currentDate());
    conversation->p_setInfo(info);
    listed_[target.description()] = conversation;
    p_store(info);
    p_publish("inserted", conversation);
}

void CVXConversationManager::p_removeConversationForTarget(const CVXInteractionTarget& target) {
    std::string key = target.description();
    if (auto store = dataStorager.lock()) {
        // In line with the writes before it, so none of them brings it back.
        store->scheduleBlockForType(
            kCVXRecordTypeConversation,
            [store, key] {
                if (store->removeObjectForKey(key, kCVXRecordTypeConversation).isError()) {
                    platform::log::warn(platform::log::Modules,
                                        "conversations: a record was not removed");
                }
            },
            [](const CVXStatusInfo&) {});
    }
    auto it = listed_.find(key);
    if (it == listed_.end()) {
        return;
    }
    auto conversation = it->second;
    listed_.erase(it);
    p_publish("removed", conversation);
}

void CVXConversationManager::p_store(const std::shared_ptr<CVXConversationInfo>& info) {
    auto store = dataStorager.lock();
    if (!store || !info->target()) {
        return;
    }
    // Queued behind the store's other writes and saved with them: messages
    // arriving in a run share one save.
    std::string key = info->target()->description();
    store->scheduleBlockForType(
        kCVXRecordTypeConversation,
        [store, info, key] {
            if (store
                    ->storeObject(CVXValue(std::static_pointer_cast<CVXObject>(info)), key,
                                  kCVXRecordTypeConversation)
                    .isError()) {
                platform::log::warn(platform::log::Modules,
                                    "conversations: a record was not stored");
            }
        },
        [](const CVXStatusInfo&) {});
}

void CVXConversationManager::p_publish(const char* type,
                                       const std::shared_ptr<CVXConversation>& conversation) {
    eventBus_->publishEvent(
        CVXEvent::ConversationChanged,
        CVXValue::map(
            {{"type", type}, {"conversation", std::static_pointer_cast<CVXObject>(conversation)}}));
}

std::string CVXConversationManager::p_currentAccount() {
    auto identity = CVXCurrentIdentity(managerProvider);
    return identity ? identity->peer : std::string();
}

CVXConversationManager::Conversations CVXConversationsInDisplayOrder(
    CVXConversationManager::Conversations conversations,
    const std::function<bool(const CVXConversation&)>& isPinned) {
    struct Row {
        bool pinned;
        CVXValue::Date time;
        std::shared_ptr<CVXConversation> conversation;
    };
    std::vector<Row> rows;
    rows.reserve(conversations.size());
    for (auto& conversation : conversations) {
        auto info = conversation->info();
        rows.push_back({isPinned && isPinned(*conversation),
                        info->lastMessageTime().value_or(CVXValue::Date{}),
                        std::move(conversation)});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        return a.pinned != b.pinned ? a.pinned : a.time > b.time;
    });
    CVXConversationManager::Conversations out;
    out.reserve(rows.size());
    for (auto& row : rows) {
        out.push_back(std::move(row.conversation));
    }
    return out;
}
