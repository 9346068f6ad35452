/*
 * Maps a message to its target by message type, then by flags or notification kind, and last by a
 * search of the public-account list. Answers of that search go to the shared cache under keys that
 * carry a generation number. A lookup takes its generation first and hands it back when storing,
 * so an account change in between makes the store a no-op.
 */
#include "core/CVXInteractionTargetMapper.h"

#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "core/CVXCache.h"
#include "core/CVXModuleServices.h"

namespace {

// The remembered answers of one account session. A new generation starts at
// every login and logout; an answer computed under an older one is dropped
// rather than stored.
class MapperMemory {
public:
    static MapperMemory& shared() {
        // Never destroyed: mapping may run on other threads while the process exits.
        static auto* memory = new MapperMemory();
        return *memory;
    }

    // Key and generation are read under one lock, so they always belong together: peer "ann" in
    // generation 0 gives "target.mapper.0.ann", and after one forget() "target.mapper.1.ann".
    uint64_t begin(std::string& key, const std::string& peer) {
        std::lock_guard lock(mutex_);
        key = "target.mapper." + std::to_string(generation_) + "." + peer;
        return generation_;
    }

    void remember(uint64_t generation, const std::string& key, CVXFourCC type) {
        std::lock_guard lock(mutex_);
        if (generation != generation_) {
            return;
        }
        CVXCache::defaultCache().setObject(CVXValue(type), key);
        // Kept so that forget() can find this class's own entries in a cache it shares with
        // others.
        keys_.insert(key);
    }

    void forget() {
        std::lock_guard lock(mutex_);
        for (const auto& key : keys_) {
            CVXCache::defaultCache().setObject(CVXValue(), key);
        }
        keys_.clear();
        // Raised under the same lock as the clearing, so no remember() can slip an old answer in
        // between the two.
        ++generation_;
    }

private:
    std::mutex mutex_;
    uint64_t generation_ = 0;
    std::set<std::string> keys_;
};

}  // namespace

std::optional<CVXInteractionTarget> CVXInteractionTargetMapper::targetFromMessage(
    const std::shared_ptr<CVXMessage>& message, const CVXManagerProvider* provider) {
    if (!message) {
        return std::nullopt;
    }
    switch (message->type()) {
        case kCVXMessageTypeNotification:
            if (auto n = std::dynamic_pointer_cast<CVXNotificationMessage>(message)) {
                return targetFromNotification(*n);
            }
            return std::nullopt;
        case kCVXMessageTypeChat:
            if (auto chat = std::dynamic_pointer_cast<CVXChatMessage>(message)) {
                return targetFromChatMessage(*chat, provider);
            }
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

CVXInteractionTarget CVXInteractionTargetMapper::targetFromChatMessage(
    const CVXChatMessage& message, const CVXManagerProvider* provider) {
    const std::string& peer = message.peer();
    // Tested before the group flag, so a message carrying both flags maps to the public kind.
    if (message.isPublicMessage()) {
        return CVXInteractionTarget(kCVXTargetTypePublic, peer);
    }
    if (message.isGroupMessage()) {
        return CVXInteractionTarget(kCVXTargetTypeGroup, peer);
    }
    auto& memory = MapperMemory::shared();
    std::string key;
    // Must come before the list is read: taken afterwards, it could label the old account's answer
    // with the new generation.
    const uint64_t generation = memory.begin(key, peer);
    CVXValue cached = CVXCache::defaultCache().objectForKeyedSubscript(key);
    // Anything but an integer counts as a miss and falls through to the list.
    if (cached.isInteger()) {
        return CVXInteractionTarget(static_cast<CVXFourCC>(cached.toUInt64()), peer);
    }
    auto publics = CVXModuleService<CVXPublicListService>(provider);
    if (!publics) {
        return CVXInteractionTarget(kCVXTargetTypeUser, peer);
    }
    CVXFourCC type = kCVXTargetTypeUser;
    for (const auto& target : publics->publicTargets()) {
        if (target.identifier() && *target.identifier() == peer) {
            type = kCVXTargetTypePublic;
            break;
        }
    }
    // The "user" answer is stored as well, which spares ordinary peers the list search next time.
    memory.remember(generation, key, type);
    return CVXInteractionTarget(type, peer);
}

std::optional<CVXInteractionTarget> CVXInteractionTargetMapper::targetFromNotification(
    const CVXNotificationMessage& notification) {
    switch (notification.notificationType()) {
        case kCVXNotificationMemberExited:
        case kCVXNotificationMemberInvited:
        case kCVXNotificationMemberJoined:
        case kCVXNotificationMemberKicked:
            return CVXInteractionTarget(kCVXTargetTypeGroup, notification.peer());
        default:
            return std::nullopt;
    }
}

void CVXInteractionTargetMapper::accountDidChange() {
    MapperMemory::shared().forget();
}
