/*
 * Keeps the account's list of joined groups in step with the server, the local store and group
 * notices, and supplies names and pictures for groups. Notices pass from the message channel
 * through a merging task queue to handlers that write the store first, then the list in memory,
 * and then publish an event. The list and the map of live group objects belong to the module
 * queue, while composite pictures have a mutex because they are drawn on a pool thread. Setup must
 * run before notices or descriptors can work, and teardown undoes it.
 */
#include "modules/groups/CVXGroupManager.h"

#include <future>
#include <system_error>

#include "channels/request/CVXChannelContext.h"
#include "channels/request/CVXRequestChannel.h"
#include "core/CVXAccountLifecycleManager.h"
#include "core/CVXAuthorizationIdentifier.h"
#include "core/CVXDataStorager.h"
#include "core/CVXEventBus.h"
#include "core/CVXEvents.h"
#include "core/CVXMessage.h"
#include "core/CVXModuleServices.h"
#include "modules/account/CVXAccountManager.h"
#include "modules/groups/KXCircularAvatar.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FilePaths.h"

CVX_REGISTER_MODULE(CVXGroupManager)

namespace {

// Unlike the member notices, these two are handled without asking which member they name.
constexpr CVXFourCC kNoticeDissolved = CVXMakeFourCC("gdty");
constexpr CVXFourCC kNoticeInfoChanged = CVXMakeFourCC("gifc");

// How long a synchronization waits for the store to save the new list.
constexpr std::chrono::seconds kGroupListStoreWait{10};

// Made once and never destroyed: store work still running on a pool thread
// while the process exits reads it.
const CVXValue& groupRosterType() {
    // The same value filters roster queries and is written as the "type" of new records, so what
    // p_handleAdded stores is found again by joinedGroups().
    static const CVXValue* const type = new CVXValue(static_cast<uint64_t>(kCVXTargetTypeGroup));
    return *type;
}

// The roster also holds records that are not groups, so "type" tells them apart. A value that
// holds no record gives false, which lets p_handleUpdated pass a lookup result without checking it
// first.
bool isGroupRecord(const CVXValue& stored) {
    auto record = stored.object<CVXExpandoObject>();
    return record && record->property("type").toUInt64() == kCVXTargetTypeGroup;
}

// Turns a null response into the "no response" status. Callers read response->body() after
// checking only that the status is no error, so the status for a null response has to be an error.
CVXStatusInfo statusOf(const CVXResponsePtr& response) {
    return response ? response->status() : CVXResponse::noResponse()->status();
}

}  // namespace

CVXGroupManager::CVXGroupManager(const CVXModuleArgs& args)
    : CVXModule(args), eventBus_(CVXEventBus::sharedInstance()) {}

CVXGroupManager::~CVXGroupManager() = default;

// This work cannot move into the constructor: shared_from_this() needs a shared_ptr that already
// owns the manager.
void CVXGroupManager::setupWithContainer(CVXModuleContainer& container) {
    // The joined groups in memory are the account's: the next account reads
    // its own from its store, even when its list cannot be read.
    CVXRegisterAccountFinalization(container, shared_from_this(), &CVXGroupManager::forgetAccount,
                                   platform::foundation::localizedString("STR_FINALIZE_GROUP"));
    descriptorUpdater =
        CVXDescriptorFacade::facade()->registerProvider(shared_from_this(), kCVXTargetTypeGroup);
    // The mediator takes the updater registered just above, and it is given everything it works
    // with before start().
    descriptorMediator = CVXGroupDescriptorMediator::create();
    descriptorMediator->setUpdater(descriptorUpdater);
    descriptorMediator->setPlatformInfrastructure(platformInfrastructure);
    descriptorMediator->setManagerProvider(managerProvider);
    descriptorMediator->start();
    if (auto channel = messageChannel.lock()) {
        channel->addDelegate(shared_from_this(), moduleQueue);
    }
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] { createdGroups.clear(); });
    taskQueue = CVXMergedTaskQueue::create(kNoticeDelay);
}

// The list is reset, not emptied: a null list makes the next joinedGroups() read the store, while
// an empty one would count as loaded. Clearing createdGroups makes later lookups build new objects
// even if someone still holds an old group.
void CVXGroupManager::forgetAccount() {
    dispatchSyncOnQueue(moduleQueue, queueTag, [this] {
        joinedGroups_.reset();
        createdGroups.clear();
    });
}

// The sources of new work stop first and the state is cleared last. In the opposite order a notice
// handler could fill createdGroups again after it had been emptied.
void CVXGroupManager::teardownWithContainer(CVXModuleContainer&) {
    if (descriptorMediator) {
        descriptorMediator->stop();
    }
    if (auto channel = messageChannel.lock()) {
        channel->removeDelegate(this);
    }
    if (taskQueue) {
        taskQueue->cancelAllTasks();
    }
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        createdGroups.clear();
        joinedGroups_.reset();
    });
}

// Gives an empty string when there is no current identity.
std::string CVXGroupManager::p_me() const {
    auto identity = CVXCurrentIdentity(managerProvider);
    return identity ? identity->peer : std::string();
}

// Decides whether a notice comes from a group. With the service "grp", "a1@Grp" passes; "@grp",
// "a1", "a1@grp/x" and "a1@b@grp" do not. If no service address is known, nothing passes and every
// notice is ignored.
bool CVXGroupManager::isGroupServiceAddress(const std::string& peer) const {
    const std::string service = CVXChannelContext::groupServiceAddress(
        platformInfrastructure ? platformInfrastructure->environmentVariables() : CVXValue());
    // node@domain, no resource; the domain compared without regard to case.
    const size_t at = peer.find('@');
    if (service.empty() || at == 0 || at == std::string::npos ||
        peer.find('/') != std::string::npos || peer.find('@', at + 1) != std::string::npos) {
        return false;
    }
    const std::string domain = peer.substr(at + 1);
    // The sizes are compared first because this form of std::equal reads as many characters from
    // service as domain has, and would run past the end of a shorter one.
    return domain.size() == service.size() &&
           std::equal(domain.begin(), domain.end(), service.begin(), [](char a, char b) {
               // The cast matters: std::tolower is undefined for negative values, which a plain
               // char can hold for bytes above 127.
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

// Loads the list from the store on first use and returns a copy, so the caller can walk it off the
// module queue; the group objects themselves are shared. No value means the list could not be
// read, which differs from an empty list, meaning no joined groups.
std::optional<CVXGroupManager::Groups> CVXGroupManager::joinedGroups() {
    std::optional<Groups> copy;
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        if (!joinedGroups_) {
            auto store = dataStorager.lock();
            if (!store) {
                return;
            }
            CVXStatusInfo error;
            auto records =
                store->objectsForType(kCVXRecordTypeRoster, "type", groupRosterType(), error);
            // Nothing is cached on failure, so the next call tries the store again.
            if (error.isError()) {
                return;
            }
            Groups groups;
            for (const auto& value : records) {
                auto record = value.object<CVXExpandoObject>();
                std::string identifier = record ? record->property("identifier").toString() : "";
                if (!identifier.empty()) {
                    // groupForIdentifier dispatches to the module queue from inside a block
                    // already running there. The dispatch therefore has to run nested calls in
                    // place, or this would deadlock.
                    groups.push_back(groupForIdentifier(identifier));
                }
            }
            joinedGroups_ = std::move(groups);
        }
        copy = joinedGroups_;
    });
    return copy;
}

// Gives the one live object for an identifier, making it if needed. The map holds only weak
// pointers, so a group lives as long as its users keep it, and a later call after that builds a
// new one.
std::shared_ptr<CVXGroup> CVXGroupManager::groupForIdentifier(const std::string& identifier) {
    std::shared_ptr<CVXGroup> group;
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        auto& slot = createdGroups[identifier];
        group = slot.lock();
        if (!group) {
            group =
                CVXGroup::create(identifier, platformInfrastructure, managerProvider, eventBus_);
            slot = group;
        }
        // Drops expired slots now and then instead of on each call: the first sweep comes at 128
        // entries, the next at 192. The slot just used survives because group still holds its
        // object, and the slot reference is not used after the erase.
        if (createdGroups.size() > 64 && createdGroups.size() % 64 == 0) {
            std::erase_if(createdGroups, [](const auto& entry) { return entry.second.expired(); });
        }
    });
    return group;
}

// Uploads the PNG bytes and hands back the resource identifier the server gave them. The
// completion is called without a check, so it must not be empty, and it runs before this returns
// when there is no request channel.
void CVXGroupManager::uploadLogoForGroup(
    const platform::image::Image::Bytes& png,
    std::function<void(const CVXStatusInfo&, const std::optional<std::string>&)> completion) {
    auto channel = requestChannel.lock();
    if (!channel) {
        return completion(CVXStatusInfo::failedWithInfo("no request channel"), std::nullopt);
    }
    auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeResourceUpload);
    request->setProperty("fileData", CVXValue(CVXValue::Bytes(png.begin(), png.end())));
    channel->postRequest(request, [completion = std::move(completion)](CVXResponsePtr response) {
        CVXStatusInfo status = statusOf(response);
        std::string identifier =
            status.isError() ? std::string() : response->body()->property("identifier").toString();
        // An answer without an identifier is turned into a failure, so the completion gets an
        // identifier exactly when the status is no error.
        if (!status.isError() && identifier.empty()) {
            status = CVXStatusInfo::failedWithInfo("the upload named no resource");
        }
        completion(status, status.isError() ? std::nullopt : std::optional(identifier));
    });
}

namespace {

// Writes the uploaded logo where the group's picture is read from.
void keepLogo(const std::weak_ptr<CVXManagerProvider>& provider, const std::string& identifier,
              const platform::image::Image::Bytes& png) {
    // Held in a local so that the provider stays alive while the raw pointer from get() is in use.
    auto managers = provider.lock();
    auto paths = CVXModuleService<CVXAvatarPathService>(managers.get());
    auto path =
        paths ? paths->avatarPathForIdentifier(identifier, kCVXTargetTypeGroup) : std::nullopt;
    if (!path) {
        return;
    }
    // Best effort: the server has accepted the group's change by now, so a failed write is dropped
    // and the caller still hears of success.
    std::error_code error;
    (void)platform::foundation::writeFileAtomically(*path, std::string(png.begin(), png.end()),
                                                    error);
}

// Runs `send` with the logo's resource identifier once the logo is uploaded
// (none without a logo); a failed upload ends the operation there.
template <class Fail, class Send>
void withUploadedLogo(CVXGroupManager& manager, const CVXGroupManager::LogoRef& logo, Fail fail,
                      Send send);

}  // namespace

// The block fills a record at once; the logo, if given, is uploaded next, and only then is the
// create request sent. The callback may be empty. It receives an error from whichever step failed
// first, or the new group's identifier.
void CVXGroupManager::createGroupUsingBlock(const FillBlock& block, const LogoRef& logo,
                                            CreateCallback callback) {
    auto record = CVXExpandoObject::expando();
    if (block) {
        block(record);
    }
    auto finish = [callback](const CVXStatusInfo& status, const std::optional<std::string>& id) {
        if (callback) {
            callback(status, id);
        }
    };
    // Holding self strongly keeps the manager alive until both the upload and the create request
    // have been answered.
    auto send = [self = shared_from_this(), record, finish](
                    const std::optional<std::string>& logoIdentifier,
                    const std::optional<platform::image::Image::Bytes>& png) {
        // An uploaded logo replaces any "logo" the block has set.
        if (logoIdentifier) {
            record->setProperty("logo", *logoIdentifier);
        }
        auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeGroupCreate);
        // Fills in only what the block left null: a missing category is sent as 1, while one that
        // was set goes out as it is. Name, logo and summary have no default and are sent even when
        // null.
        auto orDefault = [&](const char* name, CVXValue fallback) {
            const CVXValue& value = record->property(name);
            request->setProperty(name, value.isNull() ? fallback : value);
        };
        request->setProperty("name", record->property("name"));
        request->setProperty("logo", record->property("logo"));
        request->setProperty("summary", record->property("summary"));
        orDefault("category", 1);
        orDefault("subject", "default subject");
        orDefault("openness", kCVXGroupOpennessPublic);
        auto channel = self->requestChannel.lock();
        if (!channel) {
            return finish(CVXStatusInfo::failedWithInfo("no request channel"), std::nullopt);
        }
        channel->postRequest(request, [self, finish, png](CVXResponsePtr response) {
            CVXStatusInfo status = statusOf(response);
            std::optional<std::string> identifier;
            if (!status.isError()) {
                // The new identifier comes in "value". If that is empty the callback still gets
                // the success status, but without an identifier, and the logo is not kept because
                // its path depends on the identifier.
                std::string value = response->body()->objectForKeyedSubscript("value").toString();
                if (!value.empty()) {
                    identifier = value;
                }
                if (png && identifier) {
                    keepLogo(self->managerProvider, *identifier, *png);
                }
            }
            finish(status, identifier);
        });
    };
    // Adapts the one-argument failure call of withUploadedLogo to the create callback, which also
    // expects an identifier.
    withUploadedLogo(
        *this, logo, [finish](const CVXStatusInfo& status) { finish(status, std::nullopt); }, send);
}

// Same path as creation, but only the listed properties that are not null are sent, with no
// defaults. A block that sets just "identifier" and "name" sends those two, so the request does
// not mention the other fields.
void CVXGroupManager::updateGroupUsingBlock(const FillBlock& block, const LogoRef& logo,
                                            StatusCallback callback) {
    auto record = CVXExpandoObject::expando();
    if (block) {
        block(record);
    }
    auto finish = [callback](const CVXStatusInfo& status) {
        if (callback) {
            callback(status);
        }
    };
    auto send = [self = shared_from_this(), record, finish](
                    const std::optional<std::string>& logoIdentifier,
                    const std::optional<platform::image::Image::Bytes>& png) {
        if (logoIdentifier) {
            record->setProperty("logo", *logoIdentifier);
        }
        auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeGroupUpdate);
        for (const char* name :
             {"identifier", "name", "logo", "subject", "summary", "category", "openness"}) {
            const CVXValue& value = record->property(name);
            if (!value.isNull()) {
                request->setProperty(name, value);
            }
        }
        // Taken from the record now because the answer is not asked for it; the response handler
        // needs it to find where the logo is kept.
        const std::string identifier = record->property("identifier").toString();
        auto channel = self->requestChannel.lock();
        if (!channel) {
            return finish(CVXStatusInfo::failedWithInfo("no request channel"));
        }
        channel->postRequest(request, [self, finish, png, identifier](CVXResponsePtr response) {
            CVXStatusInfo status = statusOf(response);
            if (!status.isError() && png && !identifier.empty()) {
                keepLogo(self->managerProvider, identifier, *png);
            }
            finish(status);
        });
    };
    withUploadedLogo(*this, logo, finish, send);
}

namespace {

// Without a logo, send runs before this returns; with one, it runs from the upload's answer. Code
// after a call to this must not assume that the request has gone out.
template <class Fail, class Send>
void withUploadedLogo(CVXGroupManager& manager, const CVXGroupManager::LogoRef& logo, Fail fail,
                      Send send) {
    if (!logo) {
        return send(std::nullopt, std::nullopt);
    }
    auto png = logo->pngData();
    if (!png) {
        return fail(CVXStatusInfo::failedWithInfo("the logo cannot be encoded"));
    }
    // The bytes are copied into the lambda because the local png is gone by the time an upload is
    // answered, and send passes them on to be written to the local picture file.
    manager.uploadLogoForGroup(*png,
                               [fail, send, data = *png](const CVXStatusInfo& status,
                                                         const std::optional<std::string>& id) {
                                   if (status.isError() || !id) {
                                       return fail(status);
                                   }
                                   send(id, data);
                               });
}

}  // namespace

// Shared end of the destroy, exit and join operations. The callback may be empty, and without a
// channel it runs with an error before this returns.
void CVXGroupManager::p_postGroupRequest(const std::shared_ptr<CVXRequest>& request,
                                         StatusCallback callback) {
    auto channel = requestChannel.lock();
    if (!channel) {
        if (callback) {
            callback(CVXStatusInfo::failedWithInfo("no request channel"));
        }
        return;
    }
    channel->postRequest(request, [callback = std::move(callback)](CVXResponsePtr response) {
        if (callback) {
            callback(statusOf(response));
        }
    });
}

// Success reports only the server's answer. The stored record and the joined list stay as they are
// until a notice reaches p_handleRemoved or the list is synchronized; the same holds for leaving a
// group.
void CVXGroupManager::destroyGroupWithIdentifier(const std::string& identifier,
                                                 const std::string& reason,
                                                 StatusCallback callback) {
    auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeGroupDestroy);
    request->setProperty("identifier", identifier);
    request->setProperty("reason", reason);
    p_postGroupRequest(request, std::move(callback));
}

void CVXGroupManager::exitGroupWithIdentifier(const std::string& identifier,
                                              const std::string& reason, StatusCallback callback) {
    auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeGroupMemberExit);
    request->setProperty("identifier", identifier);
    request->setProperty("reason", reason);
    p_postGroupRequest(request, std::move(callback));
}

void CVXGroupManager::joinGroupWithIdentifier(const std::string& identifier,
                                              const std::string& reason, StatusCallback callback) {
    auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeGroupApply);
    request->setProperty("identifier", identifier);
    request->setProperty("reason", reason);
    auto managers = managerProvider.lock();
    auto account = managers ? managers->managerForClass<CVXAccountManager>() : nullptr;
    auto info = account ? account->accountInfo() : nullptr;
    // The account's nickname goes along, or its real name if the nickname is null. Without account
    // info the request is still sent, just without a nickname.
    if (info) {
        const CVXValue& nickname = info->property("nickname");
        request->setProperty("nickname", nickname.isNull() ? info->property("realname") : nickname);
    }
    p_postGroupRequest(request, std::move(callback));
}

// start is passed on as the page index and is not multiplied by count: start 2 with count 20 asks
// for page 2 of size 20. The callback gets no list on an error, and an empty list when the answer
// holds no usable records.
void CVXGroupManager::searchGroupWithKeyword(const std::string& keyword, uint64_t start,
                                             uint64_t count, SearchCallback callback) {
    auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeGroupQueryList);
    request->setProperty("pageIndex", start);
    request->setProperty("pageSize", count);
    request->setProperty("name", keyword);
    auto channel = requestChannel.lock();
    if (!channel) {
        if (callback) {
            callback(CVXStatusInfo::failedWithInfo("no request channel"), std::nullopt);
        }
        return;
    }
    channel->postRequest(request, [callback = std::move(callback)](CVXResponsePtr response) {
        CVXStatusInfo status = statusOf(response);
        if (status.isError()) {
            if (callback) {
                callback(status, std::nullopt);
            }
            return;
        }
        std::vector<std::shared_ptr<CVXGroupSearchResultItem>> items;
        const CVXValue& objects = response->body()->property("objects");
        // isList() is tested before size() on each round, so an answer without a list gives no
        // items. Entries that hold no record are skipped, so the result can be shorter than the
        // answer's list.
        for (size_t i = 0; objects.isList() && i < objects.size(); ++i) {
            if (auto record = objects[i].object<CVXExpandoObject>()) {
                items.push_back(std::make_shared<CVXGroupSearchResultItem>(record));
            }
        }
        if (callback) {
            callback(status, items);
        }
    });
}

// Replaces the stored groups with the server's list. It blocks the calling thread, first for the
// answer and then for up to ten seconds for the store. Nothing is returned, and a failure ends it
// without dropping the list in memory.
void CVXGroupManager::synchronizeJoinedGroup() {
    auto store = dataStorager.lock();
    auto channel = requestChannel.lock();
    if (!store || !channel) {
        return;
    }
    // Asked first: a failed or missing answer keeps the stored list.
    CVXResponsePtr response =
        channel->sendRequest(CVXRequest::requestWithTypeCode(CVXRequestTypeGroupQueryJoined));
    if (!response || response->status().isError()) {
        return;
    }
    const CVXValue& objects = response->body()->property("objects");
    // A missing list is treated like a failed answer. An empty list is a real answer, and goes on
    // to remove the stored groups.
    if (!objects.isList()) {
        return;
    }
    auto records = std::make_shared<std::vector<std::pair<std::string, CVXValue>>>();
    for (const auto& value : objects.asList()) {
        auto record = value.object<CVXExpandoObject>();
        std::string identifier = record ? record->property("identifier").toString() : "";
        // The identifier becomes the store key, so an entry without one cannot be saved.
        if (!identifier.empty()) {
            records->emplace_back(identifier, value);
        }
    }
    // One batch: a reader sees the old groups or the new ones, never a mix.
    auto done = std::make_shared<std::promise<CVXStatusInfo>>();
    // The promise and the records are shared because the store may finish its batch after the wait
    // below has timed out and this function has returned.
    auto saved = done->get_future();
    store->scheduleBlockForType(
        kCVXRecordTypeRoster,
        [store, records] {
            // Only records of the group type are removed; other roster records stay. If the
            // removal fails nothing new is written, so new groups are not added on top of old
            // ones.
            if (store->removeObjectsForType(kCVXRecordTypeRoster, "type", groupRosterType())
                    .isError()) {
                return;
            }
            for (const auto& [identifier, record] : *records) {
                CVXLogIfNotStored(store->storeObject(record, identifier, kCVXRecordTypeRoster),
                                  "a group of the roster");
            }
        },
        [done](const CVXStatusInfo& status) { done->set_value(status); });
    // The order matters: get() waits without a limit, so it is reached only once the result is
    // ready, and it may be called only once.
    if (saved.wait_for(kGroupListStoreWait) != std::future_status::ready || saved.get().isError()) {
        return;
    }
    std::vector<std::shared_ptr<CVXGroup>> groups;
    for (const auto& [identifier, record] : *records) {
        // This vector keeps the groups alive while they synchronize below, since createdGroups
        // holds only weak pointers.
        groups.push_back(groupForIdentifier(identifier));
    }
    for (const auto& group : groups) {
        group->info()->immediateSynchronize();
    }
    // Only the list is read again: the live objects stay the ones handed
    // out, so one group is never answered by two objects.
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] { joinedGroups_.reset(); });
}

// Picks a handler for each group notice. The notice's peer is the group and memberInfo names the
// member concerned; other messages and unknown notice types are ignored.
void CVXGroupManager::messageChannelDidRecevieMessage(const std::shared_ptr<CVXMessageChannel>&,
                                                      const CVXSharedMessagePtr& message) {
    auto notice = std::dynamic_pointer_cast<const CVXNotificationMessage>(message);
    if (!notice || !isGroupServiceAddress(notice->peer())) {
        return;
    }
    const std::string group = notice->peer();
    const bool aboutMe = notice->memberInfo()->property("identifier").toString() == p_me();
    using Handler = void (CVXGroupManager::*)(const std::string&);
    const char* kind = nullptr;
    Handler handler = nullptr;
    auto decide = [&](bool removeWhenMe) {
        if (aboutMe) {
            kind = removeWhenMe ? ".remove" : ".add";
            handler =
                removeWhenMe ? &CVXGroupManager::p_handleRemoved : &CVXGroupManager::p_handleAdded;
        } else {
            kind = ".update";
            handler = &CVXGroupManager::p_handleUpdated;
        }
    };
    switch (notice->notificationType()) {
        case kCVXNotificationMemberJoined:
            decide(false);
            break;
        case kCVXNotificationMemberKicked:
        case kCVXNotificationMemberExited:
            decide(true);
            break;
        // A dissolved group is gone for everyone, so it is removed whoever the notice names.
        case kNoticeDissolved:
            kind = ".remove";
            handler = &CVXGroupManager::p_handleRemoved;
            break;
        case kNoticeInfoChanged:
            kind = ".update";
            handler = &CVXGroupManager::p_handleUpdated;
            break;
        default:
            return;
    }
    p_submit(group, kind, handler);
}

// The task id is the group plus the kind: ten member changes in "a1" all carry "a1.update" and can
// be merged, while "a1.remove" keeps an id of its own.
void CVXGroupManager::p_submit(const std::string& identifier, const char* kind,
                               void (CVXGroupManager::*handler)(const std::string&)) {
    if (!taskQueue) {
        return;
    }
    std::weak_ptr<CVXGroupManager> weak = shared_from_this();
    auto task =
        taskQueue->submitTaskWithId(identifier + kind, moduleQueue, [weak, identifier, handler] {
            // The task holds only a weak pointer, so a waiting notice does not keep the manager
            // alive, and does nothing once it is gone.
            if (auto self = weak.lock()) {
                ((*self).*handler)(identifier);
            }
        });
    if (task) {
        // startExecute() returns a callable; the second pair of parentheses runs it.
        task->startExecute()();
    }
}

void CVXGroupManager::p_publish(const char* type, const std::shared_ptr<CVXGroup>& group) {
    eventBus_->publishEvent(CVXEvent::GroupChanged,
                            CVXValue::map({{"type", type}, {"group", group}}));
}

// Must run on the module queue, as it uses joinedGroups_ directly; the other two notice handlers
// share this rule. The record is stored first, and if that fails neither the list nor any listener
// learns of the group.
void CVXGroupManager::p_handleAdded(const std::string& identifier) {
    auto store = dataStorager.lock();
    if (!store) {
        return;
    }
    auto record = CVXExpandoObject::expando();
    record->setProperty("type", groupRosterType());
    record->setProperty("identifier", identifier);
    if (store->storeObject(CVXValue(record), identifier, kCVXRecordTypeRoster).isError()) {
        return;
    }
    auto group = groupForIdentifier(identifier);
    // Only a loaded list is extended. Starting one here with a single group would make
    // joinedGroups() take it for the whole roster; left null, it is read later with the record
    // just stored.
    if (joinedGroups_) {
        for (const auto& joined : *joinedGroups_) {
            if (*joined == *group) {
                // A group already in the list ends here, so a repeated notice causes no second
                // "added" event.
                return;
            }
        }
        joinedGroups_->push_back(group);
    }
    group->info()->immediateSynchronize();
    p_publish("added", group);
    p_redrawCompositeIfShown(identifier);
}

void CVXGroupManager::p_handleRemoved(const std::string& identifier) {
    auto store = dataStorager.lock();
    if (!store) {
        return;
    }
    // Only a group's own record: a friend's or a public account's record is
    // never removed by a group notice.
    CVXStatusInfo error;
    CVXValue stored = store->objectForKey(identifier, kCVXRecordTypeRoster, error);
    // A missing record is no reason to stop: the group may still be in the list in memory and must
    // leave it. A read error or a record of another type ends the handling.
    if (error.isError() || (!stored.isNull() && !isGroupRecord(stored))) {
        return;
    }
    if (!stored.isNull() && store->removeObjectForKey(identifier, kCVXRecordTypeRoster).isError()) {
        return;
    }
    // Makes an object if none is alive, because the event has to carry a group even for one nobody
    // was using.
    auto group = groupForIdentifier(identifier);
    if (joinedGroups_) {
        auto it = std::find_if(joinedGroups_->begin(), joinedGroups_->end(),
                               [&](const auto& joined) { return *joined == *group; });
        // With a loaded list, a group that is not in it was not joined, so no "removed" event is
        // published.
        if (it == joinedGroups_->end()) {
            return;
        }
        joinedGroups_->erase(it);
    }
    p_publish("removed", group);
}

// Refreshes joined groups only. The list in memory decides if it is loaded; otherwise a single
// record is looked up, which is cheaper than loading the whole list for one notice.
void CVXGroupManager::p_handleUpdated(const std::string& identifier) {
    auto group = groupForIdentifier(identifier);
    if (joinedGroups_) {
        bool joined = std::any_of(joinedGroups_->begin(), joinedGroups_->end(),
                                  [&](const auto& g) { return *g == *group; });
        if (!joined) {
            return;
        }
    } else {
        auto store = dataStorager.lock();
        if (!store) {
            return;
        }
        CVXStatusInfo error;
        CVXValue stored = store->objectForKey(identifier, kCVXRecordTypeRoster, error);
        if (error.isError() || !isGroupRecord(stored)) {
            return;
        }
    }
    // The refresh comes before the event, since listeners are likely to read the group's info as
    // soon as they hear of it.
    group->info()->immediateSynchronize();
    p_publish("updated", group);
    p_redrawCompositeIfShown(identifier);
}

// ---------------------------------------------------------------- descriptors

std::optional<std::string> CVXGroupManager::nameForIdentifier(const std::string& identifier) {
    if (identifier.empty()) {
        return std::nullopt;
    }
    auto stored = groupForIdentifier(identifier)->info()->storedObject();
    auto name = stored ? CVXGroupInfo(stored).name() : std::nullopt;
    if (name && !name->empty()) {
        return name;
    }
    // A group whose name is unknown or empty gets a localized placeholder, so only an empty
    // identifier gives no name.
    return platform::foundation::localizedString("STR_UNKNOWD_NAME");
}

CVXImageRef CVXGroupManager::avatarForIdentifier(const std::string& identifier) {
    if (identifier.empty()) {
        return nullptr;
    }
    auto stored = groupForIdentifier(identifier)->info()->storedObject();
    if (stored) {
        CVXGroupInfo info(stored);
        auto logo = info.logo();
        // A composite is for private groups with two or more members and no logo. With a count of
        // 1 or no stored count, which is read as 0, the picture file is used instead.
        if (info.memberCount().value_or(0) >= 2 &&
            info.openness().value_or(-1) == kCVXGroupOpennessPrivate && (!logo || logo->empty())) {
            return p_compositeAvatar(identifier);
        }
    }
    // The same path that keepLogo writes to, so a logo set on this device is read back from here.
    // The temporary from lock() lives until the end of the statement and so covers the call.
    auto paths = CVXModuleService<CVXAvatarPathService>(managerProvider.lock().get());
    auto path =
        paths ? paths->avatarPathForIdentifier(identifier, kCVXTargetTypeGroup) : std::nullopt;
    return path ? platform::image::Image::fromFile(*path) : nullptr;
}

CVXImageRef CVXGroupManager::defaultAvatar() {
    return CVXBundleImage("group_avatar_default");
}

// The last composite drawn, at once; a new one is drawn meanwhile off the
// caller's queue (loading the members may need the network) and announced
// when its members differ from the last one's.
CVXImageRef CVXGroupManager::p_compositeAvatar(const std::string& identifier) {
    CVXImageRef shown;
    {
        std::lock_guard lock(compositeMutex_);
        auto it = composites_.find(identifier);
        if (it != composites_.end()) {
            shown = it->second.second;
        } else {
            // The empty entry marks this group's composite as asked for, so
            // p_redrawCompositeIfShown will redraw it after later notices. The first call returns
            // null, as nothing has been drawn yet.
            composites_[identifier] = {};
        }
    }
    // Called after the lock is released, because p_scheduleComposite takes the same mutex.
    p_scheduleComposite(identifier);
    return shown;
}

void CVXGroupManager::p_redrawCompositeIfShown(const std::string& identifier) {
    {
        std::lock_guard lock(compositeMutex_);
        // A group whose composite was not asked for is skipped, which saves loading its members
        // for a picture nobody shows.
        if (!composites_.contains(identifier)) {
            return;
        }
    }
    p_scheduleComposite(identifier);
}

// Allows one drawing per group at a time. Requests made during a drawing are folded into one:
// three of them lead to a single further drawing when the current one ends.
void CVXGroupManager::p_scheduleComposite(const std::string& identifier) {
    {
        std::lock_guard lock(compositeMutex_);
        if (!drawing_.insert(identifier).second) {
            redrawAfter_.insert(identifier);
            return;
        }
    }
    std::weak_ptr<CVXGroupManager> weak = shared_from_this();
    platform::dispatch::globalQueue()->async([weak, identifier] {
        if (auto self = weak.lock()) {
            self->p_drawComposite(identifier);
        }
    });
}

// Chooses up to five members: the owner, then me, then the rest in list order. From A, B (me), C,
// D (owner), E, F it takes D, B, A, C, E. Duplicates are recognized by pointer, so the last loop
// can offer everyone again.
std::vector<std::shared_ptr<CVXGroupMember>> CVXGroupManager::compositeMembers(
    const CVXGroup::Members& members) {
    std::vector<std::shared_ptr<CVXGroupMember>> chosen;
    auto take = [&](const std::shared_ptr<CVXGroupMember>& member) {
        if (chosen.size() < 5 && std::find(chosen.begin(), chosen.end(), member) == chosen.end()) {
            chosen.push_back(member);
        }
    };
    std::shared_ptr<CVXGroupMember> owner;
    for (const auto& member : members) {
        if (member->isOwner()) {
            owner = member;
            take(member);
            break;
        }
    }
    for (const auto& member : members) {
        if (member != owner && member->isMe()) {
            take(member);
            break;
        }
    }
    for (const auto& member : members) {
        take(member);
    }
    return chosen;
}

// Runs on a pool thread, so loading member info here does not hold up the module queue.
void CVXGroupManager::p_drawComposite(const std::string& identifier) {
    auto group = groupForIdentifier(identifier);
    auto members = group->members().value_or(CVXGroup::Members{});
    std::vector<CVXImageRef> images;
    std::string drawnFrom;
    for (const auto& member : compositeMembers(members)) {
        auto info = member->info();
        // Only members with no stored info are fetched, since each fetch may have to wait.
        if (info && !info->storedObject()) {
            info->immediateSynchronize();
        }
        auto target = member->target();
        auto descriptor =
            CVXDescriptorFacade::facade()->descriptorForType(target.type(), target.identifier());
        if (descriptor && descriptor->avatar()) {
            images.push_back(descriptor->avatar());
            // Records whose pictures were used, in drawing order, to compare with the last
            // composite. Members without a picture are left out, so the text changes once theirs
            // arrives. The line break keeps "a", "bc" distinct from "ab", "c".
            drawnFrom += target.identifier().value_or("") + "\n";
        }
    }
    auto image = KXCircularAvatar({kCompositeSide, kCompositeSide}, images).avatarImage();
    bool changed = false;
    bool again = false;
    {
        std::lock_guard lock(compositeMutex_);
        auto& entry = composites_[identifier];
        // The first test is needed for a first drawing from no members: its text is empty, just
        // like that of a fresh entry, and would otherwise seem unchanged.
        changed = !entry.second || entry.first != drawnFrom;
        if (changed) {
            entry = {drawnFrom, image};
        }
        // Done under the same lock as storing the result, so a request made meanwhile either finds
        // the drawing still marked and is noted for later, or starts a new one. None falls in
        // between.
        drawing_.erase(identifier);
        again = redrawAfter_.erase(identifier) > 0;
    }
    // Called without the lock, as a listener may ask for the avatar again and take the mutex. That
    // request schedules another drawing, which finds the same members and announces nothing, so
    // the cycle ends.
    if (changed && descriptorUpdater) {
        descriptorUpdater->updateForIdentifier(identifier, "avatar", CVXValue());
    }
    if (again) {
        p_scheduleComposite(identifier);
    }
}
