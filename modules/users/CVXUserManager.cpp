/*
 * Resolves user identifiers to shared user objects and display data, and turns server replies into
 * directory entries and phone-book matches. Requests follow one pattern: build the request, lock
 * the weak request channel, post with a completion, and treat a missing channel or a null response
 * as a failed or empty result, so the caller's completion still runs. Display look-ups read the
 * local record store and avatar files instead. The map of live users is touched only on the module
 * queue, where phone matching also finishes. The descriptor mediator lives from setup to teardown.
 */
#include "modules/users/CVXUserManager.h"

#include <unordered_map>

#include "channels/request/CVXRequestChannel.h"
#include "channels/request/CVXUserRecord.h"
#include "core/CVXAuthorizationIdentifier.h"
#include "core/CVXDataStorager.h"
#include "core/CVXModuleServices.h"

CVX_REGISTER_MODULE(CVXUserManager)

namespace {
// Never destroyed: a directory answer still read on a pool thread while the
// process exits never meets it torn down.
const CVXValue& noValue() {
    // Handed out by reference in place of the objects of a missing response. It is not a list, so
    // the loops over it end before their first step.
    static const CVXValue* const none = new CVXValue();
    return *none;
}
}  // namespace

CVXUserManager::CVXUserManager(const CVXModuleArgs& args) : CVXModule(args) {}

void CVXUserManager::setupWithContainer(CVXModuleContainer&) {
    auto updater =
        CVXDescriptorFacade::facade()->registerProvider(shared_from_this(), kCVXTargetTypeUser);
    // The mediator gets its updater, infrastructure and manager provider before start(), so it
    // never runs half configured.
    descriptorMediator = CVXUserDescriptorMediator::create();
    descriptorMediator->setUpdater(updater);
    descriptorMediator->setPlatformInfrastructure(platformInfrastructure);
    descriptorMediator->setManagerProvider(managerProvider);
    descriptorMediator->start();
}

void CVXUserManager::teardownWithContainer(CVXModuleContainer&) {
    // Teardown may come without a completed setup, in which case there is no mediator to stop.
    if (descriptorMediator) {
        descriptorMediator->stop();
    }
}

std::shared_ptr<CVXUser> CVXUserManager::userForIdentifier(const std::string& identifier) {
    std::shared_ptr<CVXUser> user;
    // Look-up and creation happen in one step on the module queue, so two threads asking for the
    // same new identifier cannot each make a user.
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        // operator[] adds an empty weak pointer for an unknown identifier. That and an expired
        // pointer both lock to null, so one branch handles a first request and a user that has
        // since gone.
        auto& slot = createdUsers[identifier];
        user = slot.lock();
        if (!user) {
            user = std::make_shared<CVXUser>(identifier, platformInfrastructure, managerProvider);
            // The map keeps only a weak pointer: the callers own the user, and it dies with the
            // last of them.
            slot = user;
        }
        // Forget the identifiers whose users have all gone.
        if (createdUsers.size() > 64 && createdUsers.size() % 64 == 0) {
            std::erase_if(createdUsers, [](const auto& entry) { return entry.second.expired(); });
        }
    });
    return user;
}

void CVXUserManager::registerUsingBlock(const FillBlock& block, StatusCallback callback) {
    auto record = CVXExpandoObject::expando();
    if (block) {
        block(record);
    }
    auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeUserRegister);
    // Only these four properties travel to the server; anything else the block puts in the record
    // is dropped. Without a block they are read from an empty record.
    for (const char* name : {"loginname", "nickname", "password", "phone"}) {
        request->setProperty(name, record->property(name));
    }
    auto channel = requestChannel.lock();
    if (!channel) {
        if (callback) {
            // This answer comes synchronously on the caller's thread, unlike the one from the
            // channel.
            callback(CVXStatusInfo::failedWithInfo("no request channel"));
        }
        return;
    }
    channel->postRequest(request, [callback = std::move(callback)](CVXResponsePtr response) {
        if (!response) {
            response = CVXResponse::noResponse();
        }
        if (callback) {
            callback(response->status());
        }
    });
}

void CVXUserManager::fetchAllUsersWithIteratorBlock(IteratorBlock iterator,
                                                    std::function<void()> finish) {
    auto identity = CVXCurrentIdentity(managerProvider);
    // Captured by value when the request is made, so a change of account before the reply does not
    // alter who is left out.
    std::string own = identity ? identity->loginname : std::string();
    auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeUserQueryList);
    request->setProperty("userType", 1);
    request->setProperty("pageSize", 50000);
    request->setProperty("pageIndex", 0);
    auto done = [own, iterator = std::move(iterator),
                 finish = std::move(finish)](CVXResponsePtr response) {
        // A null response walks no entries but still reaches `finish`, so a caller waiting for the
        // end is always released.
        enumerateDirectory(response ? response->body()->property("objects") : noValue(), own,
                           iterator);
        if (finish) {
            finish();
        }
    };
    auto channel = requestChannel.lock();
    if (!channel) {
        // Without a channel both blocks are served at once on the caller's thread, with nobody
        // listed.
        return done(nullptr);
    }
    channel->postRequest(request, std::move(done));
}

void CVXUserManager::enumerateDirectory(const CVXValue& objects, const std::string& ownLoginname,
                                        const IteratorBlock& iterator) {
    // The list test sits in the loop condition, so a value of another kind gives no iterations and
    // its size is not asked for.
    for (size_t i = 0; objects.isList() && i < objects.size(); ++i) {
        auto record = objects[i].object<CVXExpandoObject>();
        if (!record) {
            continue;
        }
        // A record read straight from the reply is asked without making its map.
        const auto* flat = dynamic_cast<const CVXUserRecord*>(record.get());
        std::optional<std::string> loginname;
        if (flat) {
            loginname = flat->wire().text(CVXUserWire::Loginname);
        } else if (const std::string* text = record->property("loginname").stringPtr()) {
            loginname = *text;
        }
        // A record without a login name holds nullopt, which differs even from an empty own name.
        // It is therefore still listed when no identity is known.
        if (loginname == ownLoginname) {
            continue;
        }
        if (iterator) {
            // The index counts skipped entries too: for a reply of A, the own account and B, the
            // iterator sees 0 and 2.
            iterator(std::make_shared<CVXUserSearchResultItem>(record), i);
        }
    }
}

std::vector<std::pair<size_t, std::string>> CVXUserManager::matchPhoneRecords(
    const std::vector<std::shared_ptr<CVXPhoneRecord>>& records, const CVXValue& phoneUsers) {
    // The first user in order for each number: the same answer as comparing
    // each number with every user in turn, without the product of both.
    std::unordered_map<std::string, std::string> peerByPhone;
    for (size_t i = 0; phoneUsers.isList() && i < phoneUsers.size(); ++i) {
        auto user = phoneUsers[i].object<CVXExpandoObject>();
        const std::string* phone = user ? user->property("phone").stringPtr() : nullptr;
        if (phone) {
            // emplace leaves an existing key alone, which is what makes the first user with a
            // number win over later ones.
            peerByPhone.emplace(*phone, user->property("peer").toString());
        }
    }
    std::vector<std::pair<size_t, std::string>> matches;
    // A starting capacity only; the vector grows if more than a fifth of the records match.
    matches.reserve(records.size() / 5);
    for (size_t r = 0; r < records.size(); ++r) {
        if (!records[r]) {
            continue;
        }
        // The order of the record's numbers decides, not that of the users. With numbers 11 and 22
        // on a record and users listed as 22 then 11, the user with 11 is taken, and the break
        // keeps it to one match.
        for (const auto& number : records[r]->phones()) {
            auto it = peerByPhone.find(number);
            if (it != peerByPhone.end()) {
                matches.emplace_back(r, it->second);
                break;
            }
        }
    }
    return matches;
}

void CVXUserManager::matchUsersUsingPhoneRecords(
    std::vector<std::shared_ptr<CVXPhoneRecord>> records, MatchFinishHandler finish) {
    // The lambdas hold a strong reference, so the manager outlives the request and the queued
    // matching.
    auto self = std::static_pointer_cast<CVXUserManager>(shared_from_this());
    auto match = [self, records = std::move(records),
                  finish = std::move(finish)](CVXResponsePtr response) {
        // On the module queue, which never waited for the request: look-ups
        // of users stay quick while the server answers.
        self->moduleQueue->async([self, records, finish, response] {
            const CVXValue& users = response ? response->body()->property("objects") : noValue();
            std::vector<std::shared_ptr<CVXPhoneMatchResultItem>> results;
            for (const auto& [index, peer] : matchPhoneRecords(records, users)) {
                // The index points into the same captured records, so it is in range.
                // userForIdentifier dispatches synchronously to the queue this block already runs
                // on, and so relies on dispatchSyncOnQueue allowing a nested call.
                results.push_back(CVXPhoneMatchResultItem::resultWithRecord(
                    records[index], self->userForIdentifier(peer)));
            }
            if (finish) {
                finish(results);
            }
        });
    };
    auto channel = requestChannel.lock();
    if (!channel) {
        return match(nullptr);
    }
    channel->postRequest(CVXRequest::requestWithTypeCode(CVXRequestTypeUsersWithPhone),
                         std::move(match));
}

std::shared_ptr<CVXUserInfo> CVXUserManager::p_storedInfo(const std::string& identifier) {
    auto store = dataStorager.lock();
    if (!store || identifier.empty()) {
        return nullptr;
    }
    CVXStatusInfo error;
    // Records are stored under the login name derived from the identifier, not under the
    // identifier itself. A store error and a value of another type both end as null.
    CVXValue stored =
        store->objectForKey(CVXInteractionTarget(kCVXTargetTypeUser, identifier).loginname(),
                            kCVXRecordTypeUser, error);
    return error.isError() ? nullptr : stored.object<CVXUserInfo>();
}

std::optional<std::string> CVXUserManager::nameForIdentifier(const std::string& identifier) {
    if (identifier.empty()) {
        return std::nullopt;
    }
    auto info = p_storedInfo(identifier);
    std::string name = info ? CVXUserDisplayName(*info) : std::string();
    // A user with no stored record, or with an empty display name, is shown by login name; only an
    // empty identifier gives nullopt.
    return name.empty() ? CVXInteractionTarget(kCVXTargetTypeUser, identifier).loginname() : name;
}

namespace {
std::optional<std::string> textOf(const std::shared_ptr<CVXUserInfo>& info, const char* name) {
    // A missing record and a property that is not a string both give nullopt, while a stored empty
    // string is returned as such.
    const std::string* text = info ? info->property(name).stringPtr() : nullptr;
    return text ? std::optional<std::string>(*text) : std::nullopt;
}
}  // namespace

std::optional<std::string> CVXUserManager::nicknameForIdentifier(const std::string& identifier) {
    return textOf(p_storedInfo(identifier), "nickname");
}

std::optional<std::string> CVXUserManager::realnameForIdentifier(const std::string& identifier) {
    return textOf(p_storedInfo(identifier), "realname");
}

std::optional<std::string> CVXUserManager::pinyinnameForIdentifier(const std::string& identifier) {
    return textOf(p_storedInfo(identifier), "pinyinname");
}

CVXImageRef CVXUserManager::avatarForIdentifier(const std::string& identifier) {
    if (identifier.empty()) {
        return nullptr;
    }
    auto paths = CVXModuleService<CVXAvatarPathService>(managerProvider.lock().get());
    // No path service and no path for this user both end in a null image; the default avatar is
    // not substituted here.
    auto path =
        paths ? paths->avatarPathForIdentifier(identifier, kCVXTargetTypeUser) : std::nullopt;
    return path ? platform::image::Image::fromFile(*path) : nullptr;
}

CVXImageRef CVXUserManager::defaultAvatar() {
    return CVXBundleImage("user_avatar_default");
}
