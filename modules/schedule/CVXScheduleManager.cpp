/*
 * Keeps the passenger's schedule entries sorted by start, together with their reminder settings
 * and clocks. A full synchronization replaces the whole list, while a broadcast from the server
 * reloads or removes one entry and publishes an event. The list and the setting caches are worked
 * on the module queue; some methods call dispatchSyncOnQueue from inside another such block, so
 * that call has to run in place when already on the queue. Logging out cancels the clocks and
 * clears what is held in memory.
 */
#include "modules/schedule/CVXScheduleManager.h"

#include <algorithm>

#include "channels/request/CVXRequestChannel.h"
#include "core/CVXAccountLifecycleManager.h"
#include "core/CVXAuthorizationIdentifier.h"
#include "core/CVXDataStorager.h"
#include "core/CVXEventBus.h"
#include "core/CVXEvents.h"
#include "core/CVXMessage.h"
#include "core/CVXModuleServices.h"
#include "platform/foundation/Bundle.h"
#include "storage/CVXConfigurationManager.h"

CVX_REGISTER_MODULE(CVXScheduleManager)

namespace {

constexpr const char* kGlobalSettingKey = "schedule.notify.global";

std::string settingKey(const std::string& identifier) {
    return "schedule.notify." + identifier;
}

// Despite the name it passes on the response's own status, success included; only a missing
// response is turned into a failure.
CVXStatusInfo failedStatus(const CVXResponsePtr& response) {
    return response ? response->status() : CVXStatusInfo::failedWithInfo("no response");
}

}  // namespace

CVXScheduleManager::CVXScheduleManager(const CVXModuleArgs& args) : CVXModule(args) {}

CVXScheduleManager::~CVXScheduleManager() = default;

void CVXScheduleManager::setupWithContainer(CVXModuleContainer& container) {
    // The clock provider must exist before the handlers and the message delegate below are
    // registered, since the items they create receive it at construction.
    dispatchSyncOnQueue(moduleQueue, queueTag, [this] {
        clockProvider_ = std::make_shared<CVXLocalNotificationClock>();
        scheduleNotifySettingInfos.clear();
    });
    std::weak_ptr<CVXScheduleManager> weak = shared_from_this();
    if (auto lifecycle = container.accountLifecycle()) {
        lifecycle->registerInitializationHandler(
            [weak](const std::shared_ptr<CVXAuthorizationIdentifier>&) {
                if (auto self = weak.lock()) {
                    self->synchronizeSchedules();
                }
            },
            platform::foundation::localizedString("STR_INITIAL_SCHEDULE"));
        lifecycle->registerFinalizationHandler(
            [weak](const std::shared_ptr<CVXAuthorizationIdentifier>&) {
                if (auto self = weak.lock()) {
                    self->p_forget();
                }
            },
            platform::foundation::localizedString("STR_FINALIZE_SCHEDULE"));
    }
    if (auto channel = messageChannel.lock()) {
        channel->addDelegate(shared_from_this(), moduleQueue);
    }
}

void CVXScheduleManager::teardownWithContainer(CVXModuleContainer&) {
    if (auto channel = messageChannel.lock()) {
        channel->removeDelegate(this);
    }
}

CVXScheduleManager::Item CVXScheduleManager::p_item(std::shared_ptr<CVXScheduleInfo> info) {
    return std::make_shared<CVXScheduleItem>(std::move(info), clockProvider_, managerProvider);
}

// Returns before the answer is in. On success done runs after the new list and its clocks are in
// place; on failure both stay as they were. Either way done runs on the module queue. A full
// replacement publishes no change event, so a caller learns of it through done.
void CVXScheduleManager::synchronizeSchedules(StatusCallback done) {
    auto finish = [self = shared_from_this(), done](const CVXStatusInfo& status) {
        if (done) {
            dispatchAsyncOnQueue(self->moduleQueue, self->queueTag,
                                 [done, status] { done(status); });
        }
    };
    auto identity = CVXCurrentIdentity(managerProvider);
    auto channel = requestChannel.lock();
    if (!channel) {
        return finish(CVXStatusInfo::failedWithInfo("no request channel"));
    }
    auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeScheduleQueryList);
    if (identity) {
        request->setProperty("loginToken", identity->token);
    }
    std::weak_ptr<CVXScheduleManager> weak = shared_from_this();
    channel->postRequest(request, [weak, finish, done](CVXResponsePtr response) {
        auto self = weak.lock();
        if (!self) {
            return;
        }
        if (!response || response->status().isError()) {
            return finish(failedStatus(response));
        }
        std::vector<std::shared_ptr<CVXScheduleInfo>> infos;
        const CVXValue& objects = response->body()->property("objects");
        // An answer whose "objects" is not a list leaves infos empty, and that empty result then
        // replaces the held list. Elements that are not records are skipped.
        for (size_t i = 0; objects.isList() && i < objects.size(); ++i) {
            if (auto info = objects[i].object<CVXScheduleInfo>()) {
                infos.push_back(info);
            }
        }
        // The swap, the sort and the clocks all on the module queue, in that
        // order, so no reader sees a list that is half in place.
        self->moduleQueue->async(
            [self, infos = std::move(infos), done, status = response->status()] {
                Items items;
                for (const auto& info : infos) {
                    items.push_back(self->p_item(info));
                }
                self->schedules_ = std::move(items);
                self->p_sort();
                // Clocks of earlier lists and earlier runs go first: each entry
                // then has exactly its own reminders, once.
                if (self->clockProvider_) {
                    self->clockProvider_->cancelAllClocks();
                }
                self->scheduleAllNotifyClocks();
                if (done) {
                    done(status);
                }
            });
    });
}

// Does nothing off the module queue or without a list. The sort is stable, so entries with the
// same start keep the server's order, and a reloaded entry, appended last, comes after its equals.
void CVXScheduleManager::p_sort() {
    if (!CVX_ASSERT_ON_QUEUE(queueTag) || !schedules_) {
        return;
    }
    std::stable_sort(schedules_->begin(), schedules_->end(), [](const Item& a, const Item& b) {
        auto sa = a->startTime();
        auto sb = b->startTime();
        // Entries without a start come first, as the earliest possible date.
        return sa.value_or(CVXScheduleDate::min()) < sb.value_or(CVXScheduleDate::min());
    });
}

// Reads schedules_ without entering the queue, so callers must already be on it. Returns null when
// no list is held or no entry matches.
CVXScheduleManager::Item CVXScheduleManager::p_find(const std::string& identifier) const {
    if (!schedules_) {
        return nullptr;
    }
    auto it = std::find_if(schedules_->begin(), schedules_->end(),
                           [&](const Item& item) { return item->identifier() == identifier; });
    return it == schedules_->end() ? nullptr : *it;
}

CVXScheduleManager::Item CVXScheduleManager::scheduleForIdentifier(const std::string& identifier) {
    Item found;
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] { found = p_find(identifier); });
    return found;
}

// No value means that no list is held, as after a logout; an empty list is held but has no
// entries.
std::optional<CVXScheduleManager::Items> CVXScheduleManager::allSchedules() {
    std::optional<Items> copy;
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] { copy = schedules_; });
    return copy;
}

namespace {
// Up to `count` items in the direction of the iterators that `keep` (given
// the item) accepts.
template <class It, class Keep>
CVXScheduleManager::Items pickItems(It begin, It end, size_t count, Keep keep) {
    CVXScheduleManager::Items found;
    for (auto it = begin; it != end && found.size() < count; ++it) {
        if (keep(*it)) {
            found.push_back(*it);
        }
    }
    return found;
}

// The date itself is included in both directions, and an entry without a start is picked by
// neither.
auto startsFrom(CVXScheduleDate date, bool later) {
    return [date, later](const CVXScheduleManager::Item& item) {
        auto start = item->startTime();
        return start && (later ? *start >= date : *start <= date);
    };
}

// Keeps every item after the first one with the identifier; none when no
// item has it.
auto afterIdentifier(const std::string& identifier) {
    // The identifier is captured by reference and must outlive the walk; p_pick waits for its
    // queue block, so the caller's string does. The flag flips on the match, which is itself still
    // rejected: in A, B, C a search for A keeps B and C.
    return [&identifier, passed = false](const CVXScheduleManager::Item& item) mutable {
        if (passed) {
            return true;
        }
        passed = item->identifier() == identifier;
        return false;
    };
}
}  // namespace

// Walks the sorted list from the front, or from the back when forwards is false, so that results
// then come latest first. Waiting for the block keeps the references it captures valid.
template <class Keep>
CVXScheduleManager::Items CVXScheduleManager::p_pick(bool forwards, size_t count, Keep keep) {
    Items found;
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        if (schedules_) {
            found = forwards ? pickItems(schedules_->begin(), schedules_->end(), count, keep)
                             : pickItems(schedules_->rbegin(), schedules_->rend(), count, keep);
        }
    });
    return found;
}

CVXScheduleManager::Items CVXScheduleManager::schedulesAfterDate(CVXScheduleDate date,
                                                                 size_t count) {
    return p_pick(true, count, startsFrom(date, true));
}

// With starts at 9:00, 10:00 and 11:00, a date of 10:30 and a count of 2 give 10:00 and then 9:00.
CVXScheduleManager::Items CVXScheduleManager::schedulesBeforeDate(CVXScheduleDate date,
                                                                  size_t count) {
    return p_pick(false, count, startsFrom(date, false));
}

CVXScheduleManager::Items CVXScheduleManager::schedulesAfterScheduleId(
    const std::string& identifier, size_t count) {
    return p_pick(true, count, afterIdentifier(identifier));
}

// Walking backwards turns the items after the match into those before it: in A, B, C, D a search
// for D with a count of 2 gives C, then B.
CVXScheduleManager::Items CVXScheduleManager::schedulesBeforeScheduleId(
    const std::string& identifier, size_t count) {
    return p_pick(false, count, afterIdentifier(identifier));
}

// The entry leaves the list only after the server has agreed. The callback runs at once when the
// entry is not held or there is no channel, on the module queue after a removal, and otherwise
// from the request's own callback.
void CVXScheduleManager::cancelScheduleWithIdentifier(const std::string& identifier,
                                                      StatusCallback callback) {
    Item item = scheduleForIdentifier(identifier);
    auto report = [callback](const CVXStatusInfo& status) {
        if (callback) {
            callback(status);
        }
    };
    if (!item) {
        return report(CVXStatusInfo());
    }
    auto identity = CVXCurrentIdentity(managerProvider);
    auto channel = requestChannel.lock();
    if (!channel) {
        return report(CVXStatusInfo::failedWithInfo("no request channel"));
    }
    auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeScheduleCancel);
    if (identity) {
        request->setProperty("userIdentifier", identity->identifier);
    }
    // The server is told the activity, while the list here is searched by the entry's own
    // identifier, so the two must not be mixed up.
    request->setProperty("activityIdentifier",
                         item->scheduleInfo()->property("activityIdentifier"));
    std::weak_ptr<CVXScheduleManager> weak = shared_from_this();
    channel->postRequest(request, [weak, identifier, report](CVXResponsePtr response) {
        CVXStatusInfo status = failedStatus(response);
        auto self = weak.lock();
        if (!self || status.isError()) {
            return report(status);
        }
        // The entry is looked up again by identifier, because a synchronization may have replaced
        // the items while the request was under way. Reporting comes second, so the callback finds
        // the entry already gone.
        self->moduleQueue->async([self, identifier, report, status] {
            self->p_remove(identifier);
            report(status);
        });
    });
}

std::shared_ptr<CVXScheduleNotifySettingInfo> CVXScheduleManager::p_setting(
    const std::string& key) {
    auto provider = managerProvider.lock();
    auto configuration = provider ? provider->managerForClass<CVXConfigurationManager>() : nullptr;
    CVXValue stored = configuration ? configuration->configValueForKey(key) : CVXValue();
    if (!stored.isMap()) {
        return nullptr;
    }
    auto setting = CVXExpandoObject::expando();
    setting->setMetadata(stored.asMap());
    return setting;
}

void CVXScheduleManager::p_store(const std::shared_ptr<CVXScheduleNotifySettingInfo>& setting,
                                 const std::string& key) {
    auto provider = managerProvider.lock();
    auto configuration = provider ? provider->managerForClass<CVXConfigurationManager>() : nullptr;
    if (configuration && setting) {
        CVXLogIfNotStored(configuration->setConfigValue(CVXValue(setting->metadata()), key),
                          "a schedule reminder setting");
    }
}

// Looks in memory, then in the configuration, then builds the defaults, which stay in memory only
// until configGlobalNotifySettingUsingBlock stores them. The returned object is the held one, so a
// change to it is seen by later readers.
std::shared_ptr<CVXScheduleNotifySettingInfo> CVXScheduleManager::globalNotifySettingInfo() {
    std::shared_ptr<CVXScheduleNotifySettingInfo> setting;
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        if (!globalNotifySettingInfo_) {
            globalNotifySettingInfo_ = p_setting(kGlobalSettingKey);
        }
        if (!globalNotifySettingInfo_) {
            globalNotifySettingInfo_ = CVXExpandoObject::expando();
            globalNotifySettingInfo_->setProperty("advanceTime", kDefaultAdvanceTime);
            globalNotifySettingInfo_->setProperty("intervalTime", kDefaultIntervalTime);
        }
        setting = globalNotifySettingInfo_;
    });
    return setting;
}

void CVXScheduleManager::configGlobalNotifySettingUsingBlock(const SettingBlock& block) {
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        auto setting = globalNotifySettingInfo();
        // The block runs on the module queue and edits the held object in place; a null block
        // still stores the setting as it stands.
        if (block) {
            block(setting);
        }
        p_store(setting, kGlobalSettingKey);
    });
}

std::shared_ptr<CVXScheduleNotifySettingInfo> CVXScheduleManager::notifySettingInfoForScheduleId(
    const std::string& identifier) {
    std::shared_ptr<CVXScheduleNotifySettingInfo> setting;
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        auto& held = scheduleNotifySettingInfos[identifier];
        if (!held) {
            held = p_setting(settingKey(identifier));
        }
        if (!held) {
            // The global values are copied into a new object, so configuring one entry does not
            // alter the global setting.
            auto global = globalNotifySettingInfo();
            held = CVXExpandoObject::expando();
            held->setProperty("advanceTime", global->property("advanceTime"));
            held->setProperty("intervalTime", global->property("intervalTime"));
        }
        setting = held;
    });
    return setting;
}

void CVXScheduleManager::configNotifySettingForScheduleId(const std::string& identifier,
                                                          const SettingBlock& block) {
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        auto setting = notifySettingInfoForScheduleId(identifier);
        if (block) {
            block(setting);
        }
        // This only stores the setting; the entry's clocks keep their old times until
        // scheduleNotifyClocks runs on it again.
        p_store(setting, settingKey(identifier));
    });
}

void CVXScheduleManager::scheduleAllNotifyClocks() {
    dispatchSyncOnQueue(moduleQueue, queueTag, [this] {
        for (const auto& item : schedules_.value_or(Items())) {
            item->scheduleNotifyClocks();
        }
    });
}

void CVXScheduleManager::cancelAllNotifyClocks() {
    dispatchSyncOnQueue(moduleQueue, queueTag, [this] {
        for (const auto& item : schedules_.value_or(Items())) {
            item->cancelNotifyClocks();
        }
    });
}

void CVXScheduleManager::p_forget() {
    // Must come before the list is dropped, because it finds the clocks through the listed items.
    // Settings in the configuration are not touched.
    cancelAllNotifyClocks();
    dispatchSyncOnQueue(moduleQueue, queueTag, [this] {
        globalNotifySettingInfo_.reset();
        scheduleNotifySettingInfos.clear();
        schedules_.reset();
    });
}

void CVXScheduleManager::messageChannelDidRecevieMessage(const std::shared_ptr<CVXMessageChannel>&,
                                                         const CVXSharedMessagePtr& message) {
    // Schedules change only on the word of the ship's server itself: the
    // codec reads headlines of the server and of its group service as
    // broadcasts, and a group's address is one any passenger can speak from.
    auto broadcast = std::dynamic_pointer_cast<const CVXBroadcastMessage>(message);
    if (!broadcast || broadcast->broadcastType() != CVXMakeFourCC("schg") ||
        !platformInfrastructure) {
        return;
    }
    // Cuts off the slash and what follows: "host/part" becomes "host", and a name without a slash
    // stays whole, since find then gives npos.
    const std::string sender = broadcast->peer().substr(0, broadcast->peer().find('/'));
    if (sender != platformInfrastructure->environmentVariables()["URL_XMPP_DOMAIN"].toString()) {
        return;
    }
    const std::string change = broadcast->property("changeType").toString();
    const std::string identifier = broadcast->property("scheduleIdentifier").toString();
    if (identifier.empty()) {
        return;
    }
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        if (change == "add") {
            p_reload(identifier, "added");
        } else if (change == "modify") {
            p_reload(identifier, "updated");
        } else if (change == "remove") {
            p_confirmRemoval(identifier);
        }
    });
}

// Fetches one entry and puts it in place of the held one. The request blocks on the module queue,
// so other work there waits for the answer. A failure or an answer without an identifier leaves
// the list unchanged. changeType only labels the event: a modified entry that was not held is
// added and still announced as "updated".
void CVXScheduleManager::p_reload(const std::string& identifier, const char* changeType) {
    auto channel = requestChannel.lock();
    if (!channel) {
        return;
    }
    auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeScheduleQueryInfo);
    request->setProperty("identifier", identifier);
    CVXResponsePtr response = channel->sendRequest(request);
    if (!response || response->status().isError() ||
        response->body()->property("identifier").toString().empty()) {
        return;
    }
    Item item = p_item(response->body()->copy());
    if (!schedules_) {
        schedules_.emplace();
    }
    // Old and new share the identifier that clocks are cancelled by, so the old clocks go before
    // the new item registers its own; the other way round would wipe both.
    if (auto old = p_find(item->identifier())) {
        std::erase(*schedules_, old);
        old->cancelNotifyClocks();
    }
    item->scheduleNotifyClocks();
    schedules_->push_back(item);
    p_sort();
    CVXEventBus::sharedInstance()->publishEvent(
        CVXEvent::ScheduleChanged, CVXValue::map({{"type", changeType}, {"schedule", item}}));
}

// Blocks the module queue until the answer is in. Without a channel or a response the entry stays.
void CVXScheduleManager::p_confirmRemoval(const std::string& identifier) {
    // Asked of the server first: an entry it still has stays.
    auto channel = requestChannel.lock();
    if (!channel) {
        return;
    }
    auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeScheduleQueryInfo);
    request->setProperty("identifier", identifier);
    CVXResponsePtr response = channel->sendRequest(request);
    if (!response) {
        return;
    }
    // Gone when the service says it does not know the entry, or answers
    // without one; any other failure keeps it.
    const CVXStatusInfo& status = response->status();
    const bool gone = status.isError()
                          ? status.errorCode() == kUnknownScheduleErrorCode
                          : response->body()->property("identifier").toString().empty();
    if (gone) {
        p_remove(identifier);
    }
}

// Shared by a cancellation made here and by the server's removal notice. Whichever comes second
// finds no entry and returns, so one removal gives one event.
void CVXScheduleManager::p_remove(const std::string& identifier) {
    Item item = p_find(identifier);
    if (!item) {
        return;
    }
    std::erase(*schedules_, item);
    item->cancelNotifyClocks();
    CVXEventBus::sharedInstance()->publishEvent(
        CVXEvent::ScheduleChanged, CVXValue::map({{"type", "removed"}, {"schedule", item}}));
}
