#include "modules/friends/CVXFriendApplyManager.h"

#include <algorithm>

#include "channels/request/CVXRequestChannel.h"
#include "core/CVXAccountLifecycleManager.h"
#include "core/CVXDataStorager.h"
#include "core/CVXEvents.h"
#include "modules/friends/CVXFriendManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/log/Log.h"

CVX_REGISTER_MODULE(CVXFriendApplyManager)

namespace {

auto sameRequester(const std::string& identifier) {
    return [identifier](const std::shared_ptr<CVXFriendApply>& apply) {
        return apply && apply->identifier() == identifier;
    };
}

CVXRequestPtr answerRequest(int64_t typeCode, const std::string& identifier,
                            const std::optional<std::string>& reason) {
    auto request = CVXRequest::requestWithTypeCode(typeCode);
    request->setProperty("peer", identifier);
    if (reason) {
        request->setProperty("reason", *reason);
    }
    return request;
}

}  // namespace

CVXFriendApplyManager::CVXFriendApplyManager(const CVXModuleArgs& args) : CVXModule(args) {}

void CVXFriendApplyManager::setupWithContainer(CVXModuleContainer& container) {
    dispatchSyncOnQueue(moduleQueue, queueTag, [this] {
        unreadApplyCount_ = -1;
        isUnreadCounterActivated = true;
    });
    std::weak_ptr<CVXFriendApplyManager> weak = shared_from_this();
    if (auto channel = messageChannel.lock()) {
        channel->addDelegate(shared_from_this(), moduleQueue);
    }
    if (auto lifecycle = container.accountLifecycle()) {
        lifecycle->registerInitializationHandler(
            [weak](const std::shared_ptr<CVXAuthorizationIdentifier>&) {
                if (auto self = weak.lock()) {
                    self->synchronizeFriendApplys();
                }
            },
            platform::foundation::localizedString("STR_INITIAL_FRIEND_APPLY"));
    }
    if (auto setter = CVXEventBus::sharedInstance()->subscribeEvent(
            CVXEvent::FriendChanged, [weak](const std::string&, const CVXValue& argument) {
                if (auto self = weak.lock()) {
                    self->p_friendChanged(argument);
                }
            })) {
        setter->setToken()(&eventToken1);
    }
}

void CVXFriendApplyManager::teardownWithContainer(CVXModuleContainer&) {
    if (auto channel = messageChannel.lock()) {
        channel->removeDelegate(this);
    }
    CVXEventBus::sharedInstance()->unsubscribeForToken(eventToken1);
    eventToken1 = 0;
}

bool CVXFriendApplyManager::p_loadFriendApplys() {
    if (!CVX_ASSERT_ON_QUEUE(queueTag)) {
        return false;
    }
    auto store = dataStorager.lock();
    if (!store) {
        return false;
    }
    CVXStatusInfo error;
    auto records = store->objectsForType(kCVXRecordTypeFriendApply, error);
    if (error.isError()) {
        return false;
    }
    std::vector<std::shared_ptr<CVXFriendApply>> list;
    for (const auto& record : records) {
        if (auto info = record.object<CVXExpandoObject>()) {
            list.push_back(
                std::make_shared<CVXFriendApply>(info, platformInfrastructure, managerProvider));
        }
    }
    // Newest first, whatever order the store keeps; undated ones last.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return a->timestamp().value_or(CVXValue::Date{}) >
               b->timestamp().value_or(CVXValue::Date{});
    });
    friendApplys_.set(std::move(list));
    return true;
}

std::vector<std::shared_ptr<CVXFriendApply>> CVXFriendApplyManager::friendApplys() {
    std::vector<std::shared_ptr<CVXFriendApply>> copy;
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        copy = friendApplys_.copy([this] { return p_loadFriendApplys(); });
    });
    return copy;
}

void CVXFriendApplyManager::synchronizeFriendApplys() {
    dispatchSyncOnQueue(moduleQueue, queueTag, [this] { (void)p_loadFriendApplys(); });
}

void CVXFriendApplyManager::applyAddUser(const std::string& identifier, const std::string& reason,
                                         ResponseBlock callBack) {
    auto requests = requestChannel.lock();
    if (!requests) {
        if (callBack) {
            callBack(CVXResponse::noResponse());
        }
        return;
    }
    requests->postRequest(answerRequest(CVXRequestTypeRosterApplyAdd, identifier, reason),
                          [callBack = std::move(callBack)](CVXResponsePtr response) {
                              if (callBack) {
                                  callBack(response ? response : CVXResponse::noResponse());
                              }
                          });
}

namespace {
// The blocking answers: their outcome arrives as the roster push, so only a
// refusal is worth a line.
CVXStatusInfo sendAnswer(const std::shared_ptr<CVXRequestChannel>& requests,
                         const CVXRequestPtr& request) {
    if (!requests || CVXRefuseOnMainQueue("answering a friend request")) {
        return CVXStatusInfo::failedWithInfo("");
    }
    CVXResponsePtr response = requests->sendRequest(request);
    if (!response || response->status().isError()) {
        platform::log::warn(platform::log::Modules, "the server did not take a request's answer");
        return response ? response->status() : CVXStatusInfo::failedWithInfo("");
    }
    return response->status();
}
}  // namespace

CVXStatusInfo CVXFriendApplyManager::agreeUserApply(const std::string& identifier) {
    return sendAnswer(requestChannel.lock(),
                      answerRequest(CVXRequestTypeRosterApplyAddAgree, identifier, std::nullopt));
}

void CVXFriendApplyManager::rejectUserApply(const std::string& identifier,
                                            const std::string& reason) {
    (void)sendAnswer(requestChannel.lock(),
                     answerRequest(CVXRequestTypeRosterApplyAddReject, identifier, reason));
}

void CVXFriendApplyManager::agreeUserApply(const std::string& identifier,
                                           std::function<void(CVXStatusInfo)> finish) {
    CVXPostRequestForStatus(
        requestChannel.lock(),
        answerRequest(CVXRequestTypeRosterApplyAddAgree, identifier, std::nullopt),
        std::move(finish));
}

void CVXFriendApplyManager::rejectUserApply(const std::string& identifier,
                                            const std::string& reason,
                                            std::function<void(CVXStatusInfo)> finish) {
    CVXPostRequestForStatus(requestChannel.lock(),
                            answerRequest(CVXRequestTypeRosterApplyAddReject, identifier, reason),
                            std::move(finish));
}

void CVXFriendApplyManager::removeUserApply(const std::string& identifier) {
    p_removeApplyLocally(identifier);
    CVXEventBus::sharedInstance()->publishEvent(CVXEvent::FriendApplyChanged);
}

void CVXFriendApplyManager::p_removeApplyLocally(const std::string& identifier) {
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        (void)friendApplys_.removeFirst(sameRequester(identifier));
        if (auto store = dataStorager.lock()) {
            CVXLogIfNotStored(store->removeObjectForKey(identifier, kCVXRecordTypeFriendApply),
                              "the removal of a friend request");
        }
    });
}

void CVXFriendApplyManager::p_markAgreed(const std::string& identifier) {
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        auto store = dataStorager.lock();
        if (!store) {
            return;
        }
        CVXStatusInfo error;
        auto stored = store->objectForKey(identifier, kCVXRecordTypeFriendApply, error)
                          .object<CVXExpandoObject>();
        if (error.isError() || !stored) {
            return;
        }
        auto record = stored->copy();
        record->setProperty("agreed", true);
        record->setProperty("timestamp",
                            CVXValue(std::chrono::time_point_cast<std::chrono::microseconds>(
                                std::chrono::system_clock::now())));
        auto apply =
            std::make_shared<CVXFriendApply>(record, platformInfrastructure, managerProvider);
        friendApplys_.putFirst(apply, sameRequester(identifier));
        CVXLogIfNotStored(
            store->storeObject(CVXValue(record), identifier, kCVXRecordTypeFriendApply),
            "a friend request");
    });
}

void CVXFriendApplyManager::p_friendChanged(const CVXValue& argument) {
    auto changed = argument["friend"].object<CVXFriend>();
    // Another container's friend (tests run several in one process) is none
    // of this account's business.
    if (!changed || !changed->belongsTo(managerProvider.lock().get())) {
        return;
    }
    const std::string type = argument["type"].toString();
    if (type == "removed") {
        p_removeApplyLocally(changed->identifier());
    } else if (type == "added") {
        p_markAgreed(changed->identifier());
    }
    CVXEventBus::sharedInstance()->publishEvent(CVXEvent::FriendApplyChanged);
}

void CVXFriendApplyManager::activateUnreadCounter() {
    dispatchSyncOnQueue(moduleQueue, queueTag, [this] { isUnreadCounterActivated = true; });
}

void CVXFriendApplyManager::deactivateUnreadCounter() {
    dispatchSyncOnQueue(moduleQueue, queueTag, [this] {
        isUnreadCounterActivated = false;
        unreadApplyCount_ = 0;
        p_storeUnreadCount();
    });
}

int64_t CVXFriendApplyManager::unreadApplyCount() {
    int64_t count = -1;
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] { count = p_unreadApplyCount(); });
    return count;
}

int64_t CVXFriendApplyManager::p_unreadApplyCount() {
    if (unreadApplyCount_ >= 0) {
        return unreadApplyCount_;
    }
    auto store = dataStorager.lock();
    if (!store) {
        return unreadApplyCount_;
    }
    CVXStatusInfo error;
    CVXValue stored = store->objectForKey(kUnreadCountKey, kCVXRecordTypeAny, error);
    if (!error.isError()) {
        unreadApplyCount_ = std::max<int64_t>(stored.toInt64(0), 0);
    }
    return unreadApplyCount_;
}

void CVXFriendApplyManager::p_storeUnreadCount() {
    if (auto store = dataStorager.lock()) {
        CVXLogIfNotStored(
            store->storeObject(CVXValue(unreadApplyCount_), kUnreadCountKey, kCVXRecordTypeAny),
            "the unread friend request count");
    }
}

void CVXFriendApplyManager::messageChannelDidRecevieMessage(
    const std::shared_ptr<CVXMessageChannel>&, const CVXSharedMessagePtr& message) {
    auto notice = std::dynamic_pointer_cast<const CVXNotificationMessage>(message);
    if (!notice || notice->notificationType() != CVXMakeFourCC("rata")) {
        return;
    }
    if (notice->peer().empty()) {
        platform::log::warn(platform::log::Modules, "friend request without a sender ignored");
        return;
    }
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] { p_requestReceived(*notice); });
}

void CVXFriendApplyManager::p_requestReceived(const CVXNotificationMessage& notice) {
    const std::string identifier = notice.peer();
    auto record = CVXExpandoObject::expando();
    record->setProperty("identifier", identifier);
    if (!notice.property("reason").isNull()) {
        record->setProperty("reason", notice.reason());
    }
    record->setProperty("agreed", false);
    if (notice.time()) {
        record->setProperty("timestamp", CVXValue(*notice.time()));
    }
    auto apply = std::make_shared<CVXFriendApply>(record, platformInfrastructure, managerProvider);

    // The stored requests decide whether this one is repeated, also before
    // anything read the list.
    if (!friendApplys_.items()) {
        (void)p_loadFriendApplys();
    }
    std::shared_ptr<CVXFriendApply> listed;
    if (auto* applys = friendApplys_.items()) {
        auto it = std::find_if(applys->begin(), applys->end(), sameRequester(identifier));
        listed = it == applys->end() ? nullptr : *it;
    }
    bool stillFriend = false;
    if (listed && listed->isAgreed()) {
        auto provider = managerProvider.lock();
        auto friends = CVXModuleService<CVXFriendListService>(provider.get());
        stillFriend = friends && friends->isFriendWithIdentifier(identifier);
    }
    if (stillFriend) {
        // The friend's side lost its subscription: accept it again at once,
        // without holding the module queue for the server's answer.
        agreeUserApply(identifier, nullptr);
        return;
    }
    auto store = dataStorager.lock();
    if (listed && !listed->isAgreed()) {
        friendApplys_.putFirst(apply, sameRequester(identifier));
        if (store) {
            CVXLogIfNotStored(
                store->storeObject(CVXValue(record), identifier, kCVXRecordTypeFriendApply),
                "a friend request");
        }
        CVXEventBus::sharedInstance()->publishEvent(CVXEvent::FriendApplyChanged);
        return;
    }
    // A new request, or one from a former friend whose old request was
    // agreed: it waits for an answer again.
    if (isUnreadCounterActivated) {
        unreadApplyCount_ = std::max<int64_t>(p_unreadApplyCount(), 0) + 1;
        p_storeUnreadCount();
    }
    if (auto info = apply->info()) {
        info->immediateSynchronize();
    }
    friendApplys_.putFirst(apply, sameRequester(identifier));
    if (store) {
        CVXLogIfNotStored(
            store->storeObject(CVXValue(record), identifier, kCVXRecordTypeFriendApply),
            "a friend request");
    }
    CVXEventBus::sharedInstance()->publishEvent(CVXEvent::FriendApplyChanged);
}
