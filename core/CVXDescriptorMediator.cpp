/*
 * Turns record changes announced on the event bus into descriptor updates. start subscribes one
 * block per event name; a delivery reaches the subclass's p_handle, which for a sync compares the
 * new record with the old and calls p_update for a changed name or picture. The updater must be
 * set before start, since changes arriving without one are dropped. The mutex guards the fields
 * and is not held while the bus, the updater or the file service is called.
 */
#include "core/CVXDescriptorMediator.h"

#include "core/CVXEvents.h"
#include "core/CVXInteractionTarget.h"
#include "core/CVXModuleServices.h"
#include "platform/foundation/Text.h"

namespace {

std::string text(const CVXExpandoObject& record, std::string_view property) {
    return record.property(property).toString();
}

// "ann@host" gives "ann". Without an "@" find returns npos and the whole string comes back.
std::string beforeAt(const std::string& s) {
    return s.substr(0, s.find('@'));
}

// A missing old value never equals anything.
bool differsAsText(const CVXExpandoObject& oldRecord, const CVXExpandoObject& newRecord,
                   std::string_view property) {
    const CVXValue& was = oldRecord.property(property);
    return was.isNull() || was.toString() != text(newRecord, property);
}

// Everything counts as changed when there is no old record.
bool changed(const std::shared_ptr<CVXExpandoObject>& oldRecord, const CVXExpandoObject& newRecord,
             std::string_view property) {
    return !oldRecord || differsAsText(*oldRecord, newRecord, property);
}

// Absent in both counts as the same.
bool sameText(const CVXExpandoObject& oldRecord, const CVXExpandoObject& newRecord,
              std::string_view property) {
    const CVXValue& was = oldRecord.property(property);
    const CVXValue& now = newRecord.property(property);
    if (was.isNull() || now.isNull()) {
        return was.isNull() && now.isNull();
    }
    return was.toString() == now.toString();
}

// Once syncRecords returns one, fresh is set; old may be null, which the handlers take as
// everything changed. syncRecords fills the fields by position, so their order matters.
struct SyncRecords {
    std::shared_ptr<CVXExpandoObject> fresh;
    std::shared_ptr<CVXExpandoObject> old;
};

// The records of a sync event worth looking at; nothing for a removal.
std::optional<SyncRecords> syncRecords(const CVXValue& argument) {
    if (argument["type"].toString() == "removed") {
        return std::nullopt;
    }
    SyncRecords records{argument["new"].object<CVXExpandoObject>(),
                        argument["old"].object<CVXExpandoObject>()};
    if (!records.fresh) {
        return std::nullopt;
    }
    return records;
}

}  // namespace

std::string CVXUserDisplayName(const CVXExpandoObject& userInfo) {
    std::string name = text(userInfo, "nickname");
    if (name.empty()) {
        name = text(userInfo, "realname");
    }
    if (name.empty()) {
        const std::string boatcard = text(userInfo, "boatcard");
        // Three characters are the least that leave something after the first two: "AB123" gives
        // "123", while "AB" goes on to the login name.
        name = platform::foundation::characterCount(boatcard) >= 3
                   ? platform::foundation::characterSuffix(boatcard, 2)
                   : text(userInfo, "loginname");
    }
    if (name.empty()) {
        name = beforeAt(text(userInfo, "peer"));
    }
    return name;
}

CVXBaseDescriptorMediator::~CVXBaseDescriptorMediator() {
    // The subscribed blocks hold weak pointers, so the mediator can go while subscribed; without
    // this loop they would stay on the bus and do nothing. No lock is taken, as no other owner is
    // left.
    for (CVXEventToken token : eventTokens) {
        CVXEventBus::sharedInstance()->unsubscribeForToken(token);
    }
}

void CVXBaseDescriptorMediator::setUpdater(std::shared_ptr<CVXDescriptorUpdater> updater) {
    if (!updater) {
        return;
    }
    std::lock_guard lock(mutex_);
    descriptorUpdater = std::move(updater);
}

void CVXBaseDescriptorMediator::setPlatformInfrastructure(
    std::shared_ptr<CVXPlatformInfrastructure> infrastructure) {
    std::lock_guard lock(mutex_);
    platformInfrastructure = std::move(infrastructure);
}

void CVXBaseDescriptorMediator::setManagerProvider(std::weak_ptr<CVXManagerProvider> provider) {
    std::lock_guard lock(mutex_);
    managerProvider = std::move(provider);
}

void CVXBaseDescriptorMediator::start() {
    // A second start would otherwise deliver each event twice and lose the tokens of the first
    // subscriptions.
    stop();
    auto bus = CVXEventBus::sharedInstance();
    // A strong pointer here would make the bus keep the mediator alive until stop. The mediator
    // must be owned by a shared_ptr, as create makes it, or this one is empty and events are
    // ignored.
    std::weak_ptr<CVXBaseDescriptorMediator> weakSelf = weak_from_this();
    std::vector<CVXEventToken> tokens;
    for (const auto& event : p_events()) {
        auto setter = bus->subscribeEvent(
            event, CVXEventBlock([weakSelf](const std::string& name, const CVXValue& argument) {
                if (auto self = weakSelf.lock()) {
                    self->p_handle(name, argument);
                }
            }));
        // The bus treats each block as a subscriber of its own, so each event has its own token.
        // Without a setter the token stays 0, which unsubscribeForToken ignores.
        CVXEventToken token = 0;
        if (setter) {
            setter->setToken()(&token);
        }
        tokens.push_back(token);
    }
    std::lock_guard lock(mutex_);
    eventTokens = std::move(tokens);
}

void CVXBaseDescriptorMediator::stop() {
    std::vector<CVXEventToken> tokens;
    {
        std::lock_guard lock(mutex_);
        // Swapping the list out lets the bus be called without the mutex and makes a second stop
        // find nothing. A handler already running may still finish after stop returns.
        tokens.swap(eventTokens);
    }
    for (CVXEventToken token : tokens) {
        CVXEventBus::sharedInstance()->unsubscribeForToken(token);
    }
}

void CVXBaseDescriptorMediator::p_update(const std::string& identifier, const char* key,
                                         const CVXValue& value) {
    std::shared_ptr<CVXDescriptorUpdater> updater;
    {
        std::lock_guard lock(mutex_);
        // Copied so that the call runs unlocked; an updater replaced meanwhile stays alive until
        // it returns.
        updater = descriptorUpdater;
    }
    if (updater) {
        updater->updateForIdentifier(identifier, key, value);
    }
}

CVXValue CVXBaseDescriptorMediator::p_avatarPath(const std::string& identifier, CVXFourCC type) {
    std::shared_ptr<CVXManagerProvider> provider;
    {
        std::lock_guard lock(mutex_);
        provider = managerProvider.lock();
    }
    auto files = CVXModuleService<CVXAvatarPathService>(provider.get());
    if (!files) {
        return {};
    }
    auto path = files->avatarPathForIdentifier(identifier, type);
    return path ? CVXValue(path->string()) : CVXValue();
}

std::vector<std::string> CVXUserDescriptorMediator::p_events() const {
    return {CVXEvent::UserSync, CVXEvent::AccountInfoUpdated, CVXEvent::AccountAvatarUpdated};
}

void CVXUserDescriptorMediator::p_handle(const std::string& event, const CVXValue& argument) {
    if (event == CVXEvent::AccountInfoUpdated || event == CVXEvent::AccountAvatarUpdated) {
        auto account = argument["account"].object<CVXExpandoObject>();
        if (!account) {
            return;
        }
        // No old record is read for account events, so nothing is compared and the update is sent
        // each time.
        const std::string peer = text(*account, "peer");
        if (event == CVXEvent::AccountInfoUpdated) {
            p_update(peer, "name", CVXUserDisplayName(*account));
        } else {
            // This sends the record's own avatar property, while a sync uses that property only to
            // detect the change and sends the file module's path.
            p_update(peer, "avatar", account->property("avatar"));
        }
        return;
    }
    auto records = syncRecords(argument);
    if (!records) {
        return;
    }
    const auto& fresh = *records->fresh;
    const auto& old = records->old;
    const std::string peer = text(fresh, "peer");
    // The descriptor carries the name shown and the person's names: any of
    // them changing makes the cached one stale, whichever field moved.
    const bool nameChanged = !old || CVXUserDisplayName(*old) != CVXUserDisplayName(fresh) ||
                             differsAsText(*old, fresh, "nickname") ||
                             !sameText(*old, fresh, "realname") ||
                             !sameText(*old, fresh, "pinyinname");
    // Also sent when only realname or pinyinname moved and the display name is the same: the
    // updater drops the whole descriptor, so the next lookup fetches those names too.
    if (nameChanged) {
        p_update(peer, "name", CVXUserDisplayName(fresh));
    }
    if (changed(old, fresh, "avatar")) {
        p_update(peer, "avatar", p_avatarPath(peer, kCVXTargetTypeUser));
    }
}

std::vector<std::string> CVXGroupDescriptorMediator::p_events() const {
    return {CVXEvent::GroupSync};
}

void CVXGroupDescriptorMediator::p_handle(const std::string&, const CVXValue& argument) {
    auto records = syncRecords(argument);
    if (!records) {
        return;
    }
    const auto& fresh = *records->fresh;
    const auto& old = records->old;
    const std::string identifier = text(fresh, "identifier");
    if (changed(old, fresh, "name")) {
        p_update(identifier, "name", fresh.property("name"));
    }
    // The record's "logo" is announced under the key "avatar", the same key as for users.
    if (changed(old, fresh, "logo")) {
        p_update(identifier, "avatar", p_avatarPath(identifier, kCVXTargetTypeGroup));
    }
}

std::vector<std::string> CVXPublicDescriptorMediator::p_events() const {
    return {CVXEvent::PublicSync};
}

void CVXPublicDescriptorMediator::p_handle(const std::string&, const CVXValue& argument) {
    auto records = syncRecords(argument);
    if (!records) {
        return;
    }
    const auto& fresh = *records->fresh;
    const auto& old = records->old;
    const std::string identifier = text(fresh, "identifier");
    if (changed(old, fresh, "name")) {
        std::string name = text(fresh, "name");
        // An empty name is replaced by the identifier up to its "@": "news@host" is announced as
        // "news".
        p_update(identifier, "name", name.empty() ? beforeAt(identifier) : name);
    }
    if (changed(old, fresh, "avatar")) {
        p_update(identifier, "avatar", p_avatarPath(identifier, kCVXTargetTypePublic));
    }
}
