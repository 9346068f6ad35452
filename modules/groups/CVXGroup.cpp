/*
 * Represents one chat group and its members, turning calls on them into service requests and local
 * state. Group information is a synchronizable object kept in the cache: its fetcher asks the
 * request channel and its persister keeps the answer in the data storager. The member list is
 * loaded on demand on the group's serial queue; from then on join, exit and kick notices edit it
 * and publish events. Invitations and kicks are posted straight to the request channel, while
 * updating, destroying, leaving and joining go through the groups module. Groups must be made
 * through create(), which also registers them for the notices.
 */
#include "modules/groups/CVXGroup.h"

#include "channels/request/CVXRequestChannel.h"
#include "core/CVXAuthorizationIdentifier.h"
#include "core/CVXCache.h"
#include "core/CVXDataStorager.h"
#include "core/CVXDescriptor.h"
#include "core/CVXEventBus.h"
#include "core/CVXEvents.h"
#include "core/CVXMessage.h"
#include "modules/users/CVXUserManager.h"

namespace {

// The cache holds values; the information object rides in this box.
class CVXGroupInfoBox : public CVXObject {
public:
    explicit CVXGroupInfoBox(std::shared_ptr<CVXNormalSynchronizableObject> info)
        : info(std::move(info)) {}
    // The pointer is const, so whoever reads the box from the cache gets the same information
    // object for as long as the box lives.
    const std::shared_ptr<CVXNormalSynchronizableObject> info;
};

// Cuts the identifier at the first '@': "anna@host" gives "anna". Without an '@', find returns
// npos and the whole string comes back; an empty string stays empty.
std::string loginnameOf(const std::string& identifier) {
    return identifier.substr(0, identifier.find('@'));
}

// Sends a request whose outcome matters only as a status. The callback may be empty. When the
// channel is gone it runs at once on the caller's thread, before post returns, so callers must not
// hold a lock that their callback also takes.
void post(const std::weak_ptr<CVXRequestChannel>& channel,
          const std::shared_ptr<CVXRequest>& request,
          std::function<void(const CVXStatusInfo&)> callback) {
    auto requests = channel.lock();
    if (!requests) {
        if (callback) {
            callback(CVXStatusInfo::failedWithInfo("no request channel"));
        }
        return;
    }
    // The response is taken by value so that a null one can be replaced with noResponse() below;
    // the callback then gets a status in every case.
    requests->postRequest(request, [callback = std::move(callback)](CVXResponsePtr response) {
        if (!response) {
            response = CVXResponse::noResponse();
        }
        if (callback) {
            callback(response->status());
        }
    });
}

}  // namespace

// ---------------------------------------------------------------- members

CVXGroupMember::CVXGroupMember(std::string groupIdentifier, const std::string& memberIdentifier,
                               std::shared_ptr<CVXPlatformInfrastructure> infrastructure,
                               std::weak_ptr<CVXManagerProvider> managerProvider)
    : groupIdentifier_(std::move(groupIdentifier)),
      target_(kCVXTargetTypeUser, memberIdentifier),
      infrastructure_(std::move(infrastructure)),
      managerProvider_(std::move(managerProvider)) {}

void CVXGroupMember::kickWithReason(const std::string& reason, StatusCallback callback) {
    auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeGroupMemberKick);
    request->setProperty("identifier", groupIdentifier_);
    request->setProperty("memberIndentifier", target_.identifier().value_or(""));
    request->setProperty("reason", reason);
    // Without an infrastructure this passes an empty channel, and post answers the callback with a
    // failure instead of dropping it.
    post(infrastructure_ ? infrastructure_->requestChannel() : nullptr, request,
         std::move(callback));
}

// Looks the user up through the users module on every call and stores nothing here. The result is
// null as soon as one link is missing: the provider, the module, the user or its information.
// Callers have to check it.
std::shared_ptr<CVXNormalSynchronizableObject> CVXGroupMember::info() const {
    auto managers = managerProvider_.lock();
    auto users = managers ? managers->managerForClass<CVXUserManager>() : nullptr;
    auto user = users ? users->userForIdentifier(target_.identifier().value_or("")) : nullptr;
    return user ? user->info() : nullptr;
}

// Compares the full identifier with the identity's peer, unlike the owner checks, which compare
// login names. With nobody logged in the answer is false.
bool CVXGroupMember::isMe() const {
    auto identity = CVXCurrentIdentity(managerProvider_);
    return identity && identity->peer == target_.identifier().value_or("");
}

// Answers from the group's stored information without asking the service, so it is false until
// that information has been stored.
bool CVXGroupMember::isOwner() const {
    auto managers = managerProvider_.lock();
    auto groups = CVXModuleService<CVXGroupService>(managers.get());
    auto group = groups ? groups->groupForIdentifier(groupIdentifier_) : nullptr;
    auto info = group ? group->info() : nullptr;
    auto stored = info ? info->storedObject() : nullptr;
    if (!stored) {
        return false;
    }
    auto owner = CVXGroupInfo(stored).owner();
    // The owner is recorded as a bare login name, so the member's identifier is cut before
    // comparing: owner "anna" matches member "anna@host".
    return owner && *owner == loginnameOf(target_.identifier().value_or(""));
}

// ---------------------------------------------------------------- groups

std::shared_ptr<CVXGroup> CVXGroup::create(
    const std::string& identifier, std::shared_ptr<CVXPlatformInfrastructure> infrastructure,
    std::weak_ptr<CVXManagerProvider> managerProvider, std::shared_ptr<CVXEventBus> bus) {
    // Registration needs a shared pointer to the finished group, which a constructor cannot
    // supply, hence the two steps here. Without a message channel the group still works but hears
    // no notices, so a loaded member list is not updated by them.
    auto group = std::make_shared<CVXGroup>(Passkey(), identifier, infrastructure,
                                            std::move(managerProvider), std::move(bus));
    if (auto channel = group->messageChannel_.lock()) {
        channel->addDelegate(group, group->groupQueue);
    }
    return group;
}

// Public so that make_shared can reach it; Passkey, which only CVXGroup can construct, keeps
// others out. The base class receives a copy of managerProvider before the member takes it by
// move. Members are initialized in declaration order, so queueTag must stay declared ahead of
// groupQueue, which is created with it.
CVXGroup::CVXGroup(Passkey, const std::string& identifier,
                   std::shared_ptr<CVXPlatformInfrastructure> infrastructure,
                   std::weak_ptr<CVXManagerProvider> managerProvider,
                   std::shared_ptr<CVXEventBus> bus)
    : CVXInteractionObject(managerProvider),
      identifier_(identifier),
      infrastructure_(infrastructure),
      requestChannel_(infrastructure ? infrastructure->requestChannel() : nullptr),
      messageChannel_(infrastructure ? infrastructure->messageChannel() : nullptr),
      dataStorager_(infrastructure ? infrastructure->dataStorager() : nullptr),
      managerProvider_(std::move(managerProvider)),
      eventBus_(bus ? std::move(bus) : CVXEventBus::sharedInstance()),
      groupQueue(CVXCreateTaggedQueue("queue.group." + identifier, queueTag)) {
    // Equality between groups compares targets, so isJoined relies on this being set.
    setTarget(CVXInteractionTarget(kCVXTargetTypeGroup, identifier));
}

// Drops the member refreshes still waiting. The delegate is removed by raw pointer because
// shared_from_this no longer works once destruction has begun. Refresh blocks hold their member
// and not the group, so they do not touch this object.
CVXGroup::~CVXGroup() {
    synchronizeQueue.cancelAllOperations();
    if (auto channel = messageChannel_.lock()) {
        channel->removeDelegate(this);
    }
}

// Returns the object remembered from an earlier call, or takes it from the cache, where the block
// below builds it. infoMutex_ is held throughout and is not recursive, so nothing in that block
// may call info() on this group.
std::shared_ptr<CVXNormalSynchronizableObject> CVXGroup::info() {
    std::lock_guard lock(infoMutex_);
    if (info_) {
        return info_;
    }
    const std::string key = "group.info." + identifier_;
    info_ =
        CVXCache::tryForKey(
            key,
            [&] {
                // The closures below take copies of the weak pointers and the identifier instead
                // of this. The information object sits in the cache and can outlive the group that
                // first asked for it.
                auto requests = requestChannel_;
                auto provider = managerProvider_;
                const std::string identifier = identifier_;
                // Asks the service for the current record. Every failure calls fail and returns
                // null; the second block, which would report the group as gone, is left unnamed
                // and unused, so no answer is treated as a deletion.
                auto fetcher = CVXBlockFetcher::fetcherUsingBlock(
                    [requests, provider, identifier](const CVXFailBlock& fail,
                                                     const CVXGoneBlock&) -> CVXSyncRecord {
                        auto channel = requests.lock();
                        if (!channel) {
                            fail("no request channel");
                            return nullptr;
                        }
                        auto request =
                            CVXRequest::requestWithTypeCode(CVXRequestTypeGroupQueryInfo);
                        request->setProperty("identifier", identifier);
                        CVXResponsePtr response = channel->sendRequest(request);
                        if (!response || response->status().isError()) {
                            fail(response ? response->status().errorInfo() : "no response");
                            return nullptr;
                        }
                        // An answer without the group's address says nothing
                        // about it: the stored copy stays.
                        CVXGroupInfo info(response->body()->copy());
                        if (!info.identifier() || info.identifier()->empty()) {
                            fail("no group information in the answer");
                            return nullptr;
                        }
                        // The logo is fetched along with the record, straight to the group's
                        // avatar path. Its response is discarded: a failed download does not fail
                        // the synchronization, and the new record is still returned. With no logo
                        // or no path the step is skipped.
                        if (auto logo = info.logo(); logo && !logo->empty()) {
                            auto managers = provider.lock();
                            auto paths = CVXModuleService<CVXAvatarPathService>(managers.get());
                            auto path = paths ? paths->avatarPathForIdentifier(*info.identifier(),
                                                                               kCVXTargetTypeGroup)
                                              : std::nullopt;
                            if (path) {
                                auto download =
                                    CVXRequest::requestWithTypeCode(CVXRequestTypeResourceDownload);
                                download->setProperty("identifier", *logo);
                                download->setProperty("filePath", path->string());
                                (void)channel->sendRequest(download);
                            }
                        }
                        return info.record();
                    });
                auto store = dataStorager_;
                auto persister =
                    CVXBlockPersister::create()
                        ->setFetchBlock(
                            [store, identifier](const CVXFailBlock& fail) -> CVXSyncRecord {
                                // A missing storager yields null without calling fail, as if
                                // nothing were stored; a read error does call fail. Keep the two
                                // apart, since only the second is reported as an error.
                                auto storager = store.lock();
                                if (!storager) {
                                    return nullptr;
                                }
                                CVXStatusInfo error;
                                CVXValue stored =
                                    storager->objectForKey(identifier, kCVXRecordTypeGroup, error);
                                if (error.isError()) {
                                    fail(error.errorInfo());
                                    return nullptr;
                                }
                                return stored.object<CVXExpandoObject>();
                            })
                        ->setStoreBlock([store](const CVXSyncRecord& record,
                                                const CVXFailBlock& fail) {
                            // The key comes from the record itself, so a record has to carry
                            // "identifier" to be stored. A null record, an empty key or a missing
                            // storager ends the step quietly, while a failed write is reported
                            // through fail.
                            auto storager = store.lock();
                            std::string key =
                                record ? record->property("identifier").toString() : "";
                            if (!storager || key.empty()) {
                                return;
                            }
                            auto status =
                                storager->storeObject(CVXValue(record), key, kCVXRecordTypeGroup);
                            if (status.isError()) {
                                fail(status.errorInfo());
                            }
                        })
                        ->setRemoveBlock([store](const CVXSyncRecord& record,
                                                 const CVXFailBlock& fail) {
                            // Follows the same rule as storing: the record names the entry to
                            // delete, and without a record, key or storager nothing happens.
                            auto storager = store.lock();
                            std::string key =
                                record ? record->property("identifier").toString() : "";
                            if (!storager || key.empty()) {
                                return;
                            }
                            auto status = storager->removeObjectForKey(key, kCVXRecordTypeGroup);
                            if (status.isError()) {
                                fail(status.errorInfo());
                            }
                        });
                auto info = CVXNormalSynchronizableObject::create(fetcher, persister);
                // Set before the object is boxed for the cache, so nobody can obtain it from there
                // without its event name.
                info->setSyncEventName(CVXEvent::GroupSync);
                return CVXValue(std::make_shared<CVXGroupInfoBox>(info));
            })
            .object<CVXGroupInfoBox>()
            ->info;
    return info_;
}

// Must run on the group queue, which guards members_. A non-empty list is kept as it is and not
// asked for again; an absent or empty one leads to a new request on each call. The request is made
// on the queue itself, so other work for this group's members waits until it is answered.
void CVXGroup::p_loadMembers() {
    if (!CVX_ASSERT_ON_QUEUE(queueTag) || (members_ && !members_->empty())) {
        return;
    }
    auto requests = requestChannel_.lock();
    if (requests) {
        auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeGroupQueryMember);
        request->setProperty("identifier", identifier_);
        CVXResponsePtr response = requests->sendRequest(request);
        // This points into the response's body, so response must stay in scope while the list is
        // read.
        const CVXValue* objects = response && !response->status().isError()
                                      ? &response->body()->property("objects")
                                      : nullptr;
        // Anything but a list leaves members_ untouched: absent stays absent and empty stays
        // empty, so the next call tries again.
        if (objects && objects->isList()) {
            Members loaded;
            for (const auto& entry : objects->asList()) {
                auto record = entry.object<CVXExpandoObject>();
                std::string member = record ? record->property("identifier").toString() : "";
                if (member.empty()) {
                    continue;
                }
                auto made = std::make_shared<CVXGroupMember>(identifier_, member, infrastructure_,
                                                             managerProvider_);
                // The service's list may repeat a member; the first entry wins and order is kept,
                // so a, b, a loads as a, b. Notices rely on this, because a removal erases just
                // one entry.
                bool listed = false;
                for (const auto& m : loaded) {
                    listed = listed || *m == *made;
                }
                if (!listed) {
                    loaded.push_back(made);
                }
            }
            // Assigned once the whole list has been read. An answer with no usable entries gives
            // an empty set, which callers can tell from nullopt, meaning never loaded.
            members_ = std::move(loaded);
        }
    }
    if (!members_) {
        return;
    }
    // Reached with members only right after a load, since a non-empty list returned early above.
    // Each member's user information is refreshed in the background, at most kSynchronizeWidth at
    // a time. The block captures the shared member, which keeps it alive even if a notice removes
    // it from the list meanwhile.
    for (const auto& member : *members_) {
        synchronizeQueue.addOperationWithBlock([member] {
            if (auto info = member->info()) {
                info->immediateSynchronize();
            }
        });
    }
}

std::optional<CVXGroup::Members> CVXGroup::members() {
    if (CVXRefuseOnMainQueue("a group's members")) {
        return std::nullopt;
    }
    std::optional<Members> copy;
    // The list is copied on the queue, so the caller can walk it while notices change the
    // original. The copy shares the member objects.
    dispatchSyncOnQueue(groupQueue, queueTag, [&] {
        p_loadMembers();
        copy = members_;
    });
    return copy;
}

// Moves the blocking call to a global queue worker, so it may be used from the main queue. The
// captured shared pointer keeps the group alive until finish has returned, which requires that the
// group be owned by a shared_ptr.
void CVXGroup::membersWithCallback(std::function<void(std::optional<Members>)> finish) {
    platform::dispatch::globalQueue()->async(
        [self = shared_from_this(), finish = std::move(finish)] {
            auto members = self->members();
            if (finish) {
                finish(std::move(members));
            }
        });
}

// Sends no request of its own, but still waits its turn on the group queue, and so also for a load
// that members() has underway there.
std::optional<CVXGroup::Members> CVXGroup::loadedMembers() {
    std::optional<Members> copy;
    dispatchSyncOnQueue(groupQueue, queueTag, [&] { copy = members_; });
    return copy;
}

// Looked up afresh for each operation, because the group holds the provider weakly. Null means
// there is no groups module to act, and callers then go to noManager.
std::shared_ptr<CVXGroupService> CVXGroup::p_manager() const {
    auto managers = managerProvider_.lock();
    return CVXModuleService<CVXGroupService>(managers.get());
}

namespace {
void noManager(const CVXGroup::StatusCallback& callback) {
    if (callback) {
        callback(CVXStatusInfo::failedWithInfo("no group module"));
    }
}
}  // namespace

// The record carries nothing but the identifier, which tells the module which group to update; the
// picture travels separately as the logo argument.
void CVXGroup::updateLogo(const std::shared_ptr<platform::image::Image>& logo,
                          StatusCallback callback) {
    auto manager = p_manager();
    if (!manager) {
        return noManager(callback);
    }
    const std::string identifier = identifier_;
    manager->updateGroupUsingBlock(
        [identifier](const std::shared_ptr<CVXExpandoObject>& record) {
            record->setProperty("identifier", identifier);
        },
        logo, std::move(callback));
}

void CVXGroup::updateInfoUsingBlock(const InfoBlock& block, StatusCallback callback) {
    auto manager = p_manager();
    if (!manager) {
        return noManager(callback);
    }
    const std::string identifier = identifier_;
    manager->updateGroupUsingBlock(
        [identifier, block](const std::shared_ptr<CVXExpandoObject>& record) {
            if (block) {
                block(record);
            }
            // Written after the caller's block has run, so whatever the block puts under
            // "identifier" is overwritten and the update stays with this group. An empty block
            // leaves a record holding just the identifier.
            record->setProperty("identifier", identifier);
        },
        nullptr, std::move(callback));
}

void CVXGroup::destroyWithReason(const std::string& reason, StatusCallback callback) {
    if (auto manager = p_manager()) {
        // The callback is moved only on this path, which returns at once, so it is still intact
        // for noManager below. Leaving and joining follow the same pattern.
        return manager->destroyGroupWithIdentifier(identifier_, reason, std::move(callback));
    }
    noManager(callback);
}

void CVXGroup::exitWithReason(const std::string& reason, StatusCallback callback) {
    if (auto manager = p_manager()) {
        return manager->exitGroupWithIdentifier(identifier_, reason, std::move(callback));
    }
    noManager(callback);
}

void CVXGroup::applyJoinWithReason(const std::string& reason, StatusCallback callback) {
    if (auto manager = p_manager()) {
        return manager->joinGroupWithIdentifier(identifier_, reason, std::move(callback));
    }
    noManager(callback);
}

void CVXGroup::inviteFriends(const std::vector<std::shared_ptr<CVXTargetObject>>& friends,
                             StatusCallback callback) {
    if (friends.empty()) {
        if (callback) {
            callback(CVXStatusInfo());
        }
        return;
    }
    CVXValue::List members;
    for (const auto& friendObject : friends) {
        // Null entries are skipped, so the request can list fewer members than were passed in.
        if (!friendObject) {
            continue;
        }
        CVXInteractionTarget target = friendObject->target();
        auto record = CVXExpandoObject::expando();
        record->setProperty("identifier", target.identifier().value_or(""));
        auto descriptor =
            CVXDescriptorFacade::facade()->descriptorForType(target.type(), target.identifier());
        // The nickname is optional: without a descriptor or a name the property is left out, and
        // the invitation carries the identifier alone.
        if (descriptor && descriptor->name()) {
            record->setProperty("nickname", *descriptor->name());
        }
        members.push_back(CVXValue(record));
    }
    auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeGroupMemberInvite);
    request->setProperty("identifier", identifier_);
    request->setProperty("members", CVXValue(std::move(members)));
    post(requestChannel_, request, std::move(callback));
}

// Checks the members loaded so far and does not trigger a load: false can also mean that the list
// was never fetched. Members are matched by their users, so an object made for the same user
// elsewhere is found too.
bool CVXGroup::hasGroupMember(const CVXGroupMember& member) {
    bool found = false;
    dispatchSyncOnQueue(groupQueue, queueTag, [&] {
        for (const auto& m : members_.value_or(Members{})) {
            found = found || *m == member;
        }
    });
    return found;
}

// Compares the stored owner with the current login name directly, with no '@' to cut. It is false
// while nobody is logged in or no group information has been stored.
bool CVXGroup::isOwner() {
    auto identity = CVXCurrentIdentity(managerProvider_);
    auto stored = info()->storedObject();
    auto owner = stored ? CVXGroupInfo(stored).owner() : std::nullopt;
    return identity && owner && *owner == identity->loginname;
}

bool CVXGroup::isJoined() {
    auto manager = p_manager();
    // An absent list is treated as an empty one, so false covers both "not joined" and "the joined
    // groups are not known".
    auto joined = manager ? manager->joinedGroups() : std::nullopt;
    for (const auto& group : joined.value_or(std::vector<std::shared_ptr<CVXGroup>>{})) {
        if (group && *group == *this) {
            return true;
        }
    }
    return false;
}

void CVXGroup::messageChannelDidRecevieMessage(const std::shared_ptr<CVXMessageChannel>&,
                                               const CVXSharedMessagePtr& message) {
    auto notice = std::dynamic_pointer_cast<const CVXNotificationMessage>(message);
    // Notices about other groups arrive here too; the peer tells which group a notice belongs to.
    if (!notice || notice->peer() != identifier_) {
        return;
    }
    dispatchSyncOnQueue(groupQueue, queueTag, [&] {
        // With no list loaded there is nothing to edit, and no event is published. Starting a list
        // from a single notice would be harmful: it would be non-empty, so p_loadMembers would
        // take it as complete and not ask the service.
        if (!members_) {
            return;
        }
        const std::string member = notice->memberInfo()->property("identifier").toString();
        if (member.empty()) {
            return;
        }
        const CVXFourCC kind = notice->notificationType();
        if (kind == kCVXNotificationMemberJoined) {
            auto made = std::make_shared<CVXGroupMember>(identifier_, member, infrastructure_,
                                                         managerProvider_);
            // A repeated join notice, or one for a member the load already brought, ends here: the
            // list keeps one entry and no second "added" event goes out.
            for (const auto& m : *members_) {
                if (*m == *made) {
                    return;
                }
            }
            // The list is changed before the event is published, here and on removal, so the event
            // describes a change already made.
            members_->push_back(made);
            eventBus_->publishEvent(CVXEvent::GroupMemberChanged,
                                    CVXValue::map({{"type", "added"}, {"member", made}}));
        } else if (kind == kCVXNotificationMemberExited || kind == kCVXNotificationMemberKicked) {
            for (auto it = members_->begin(); it != members_->end(); ++it) {
                if ((*it)->target().identifier() == member) {
                    // The shared pointer is copied before erase, which invalidates the iterator;
                    // the event still needs the member. The return right after publishing also
                    // keeps the loop from advancing that iterator. A notice for somebody not in
                    // the list publishes nothing.
                    auto removed = *it;
                    members_->erase(it);
                    eventBus_->publishEvent(
                        CVXEvent::GroupMemberChanged,
                        CVXValue::map({{"type", "removed"}, {"member", removed}}));
                    return;
                }
            }
        }
    });
}
