/*
 * Wraps one friend application: the agreed flag, reason and time are read from the shared info
 * object at each call, while the identifier and target are fixed at construction. Agreeing and
 * removing are passed to the apply service by identifier. The matching friend object is looked up
 * on demand and then kept under the mutex.
 */
#include "modules/friends/CVXFriendApply.h"

#include "modules/friends/CVXFriendManager.h"
#include "modules/users/CVXUserManager.h"

CVXFriendApply::CVXFriendApply(std::shared_ptr<CVXFriendApplyInfo> applyInfo,
                               std::shared_ptr<CVXPlatformInfrastructure> infrastructure,
                               std::weak_ptr<CVXManagerProvider> managerProvider)
    : applyInfo_(applyInfo ? std::move(applyInfo) : CVXExpandoObject::expando()),
      infrastructure(std::move(infrastructure)),
      managerProvider(std::move(managerProvider)),
      identifier_(applyInfo_->property("identifier").toString()),
      target_(kCVXTargetTypeUser, identifier_) {}

std::shared_ptr<CVXNormalSynchronizableObject> CVXFriendApply::info() const {
    auto provider = managerProvider.lock();
    auto users = provider ? provider->managerForClass<CVXUserManager>() : nullptr;
    auto user = users ? users->userForIdentifier(identifier_) : nullptr;
    return user ? user->info() : nullptr;
}

bool CVXFriendApply::isAgreed() const {
    return applyInfo_->property("agreed").toBool();
}

std::string CVXFriendApply::reason() const {
    return applyInfo_->property("reason").toString();
}

std::optional<CVXValue::Date> CVXFriendApply::timestamp() const {
    return applyInfo_->property("timestamp").toDate();
}

// A friend once found is returned from then on without a new search. A miss is not stored, so a
// call made before the friendship exists does not spoil a later one.
std::shared_ptr<CVXFriend> CVXFriendApply::friendObject() {
    {
        std::lock_guard lock(mutex_);
        if (friend_) {
            return friend_;
        }
    }
    auto provider = managerProvider.lock();
    auto friends = provider ? provider->managerForClass<CVXFriendManager>() : nullptr;
    if (!friends) {
        return nullptr;
    }
    // The search runs without the mutex, so the friend module is not called while it is held. Two
    // threads may therefore both search, and the later one overwrites friend_.
    for (const auto& candidate : friends->friends()) {
        if (candidate && candidate->identifier() == identifier_) {
            std::lock_guard lock(mutex_);
            friend_ = candidate;
            return friend_;
        }
    }
    return nullptr;
}

CVXStatusInfo CVXFriendApply::agreeApply() {
    auto provider = managerProvider.lock();
    if (auto module = CVXModuleService<CVXFriendApplyService>(provider.get())) {
        return module->agreeUserApply(identifier_);
    }
    return CVXStatusInfo::failedWithInfo("");
}

void CVXFriendApply::removeFromLocal() {
    auto provider = managerProvider.lock();
    if (auto module = CVXModuleService<CVXFriendApplyService>(provider.get())) {
        module->removeUserApply(identifier_);
    }
}
