/*
 * Represents a friend by an identifier and the interaction target built from it, and looks up the
 * profile, blacklist and roster services through the provider at each call. When the service can't
 * be had, the result is a fallback: null, false, a failed status or no action.
 */
#include "modules/friends/CVXFriend.h"

#include "modules/users/CVXUserManager.h"

CVXFriend::CVXFriend(const std::string& identifier,
                     std::shared_ptr<CVXPlatformInfrastructure> infrastructure,
                     std::weak_ptr<CVXManagerProvider> managerProvider)
    : CVXInteractionObject(std::move(managerProvider)),
      identifier_(identifier),
      infrastructure(std::move(infrastructure)) {
    setTarget(CVXInteractionTarget(kCVXTargetTypeUser, identifier));
}

std::shared_ptr<CVXNormalSynchronizableObject> CVXFriend::info() const {
    auto provider = managerProvider();
    auto users = provider ? provider->managerForClass<CVXUserManager>() : nullptr;
    auto user = users ? users->userForIdentifier(identifier_) : nullptr;
    return user ? user->info() : nullptr;
}

// Compares targets rather than object pointers, so a blacklist entry matches even when it is a
// different object for the same user. The scan is linear and runs anew on each call, and null
// entries are skipped.
bool CVXFriend::isInBlacklist() const {
    auto provider = managerProvider();
    auto account = CVXModuleService<CVXBlacklistService>(provider.get());
    if (!account) {
        return false;
    }
    for (const auto& user : account->blacklist()) {
        if (user && user->target() == target()) {
            return true;
        }
    }
    return false;
}

CVXStatusInfo CVXFriend::remove() {
    auto provider = managerProvider();
    if (auto friends = CVXModuleService<CVXFriendListService>(provider.get())) {
        return friends->removeFriendWithIdentifier(identifier_);
    }
    return CVXStatusInfo::failedWithInfo("");
}

// Nothing is reported back: without a blacklist service the call ends silently, as it does in
// removeFromBlacklist.
void CVXFriend::addToBlacklist() {
    auto provider = managerProvider();
    if (auto account = CVXModuleService<CVXBlacklistService>(provider.get())) {
        account->addUserToBlacklistUsingIdentifier(identifier_);
    }
}

void CVXFriend::removeFromBlacklist() {
    auto provider = managerProvider();
    if (auto account = CVXModuleService<CVXBlacklistService>(provider.get())) {
        account->removeUserFromBlacklistUsingIdentifier(identifier_);
    }
}

bool CVXFriend::belongsTo(const CVXManagerProvider* provider) const {
    // The null check comes first because an expired provider also yields null, and two nulls would
    // otherwise count as a match.
    return provider && managerProvider().get() == provider;
}
