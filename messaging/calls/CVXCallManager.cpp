/*
 * Follows each call from its session's first callback to its last and keeps store, history list,
 * missed-call counter and server log in step with it. A record is written when a call starts
 * ringing or dialling, remembered next to a weak reference to its session, and written again under
 * the same key with duration and outcome when the session ends. Delegates are registered with the
 * module queue, so callbacks use the list, the open calls and the counter directly, while the
 * public history and counter methods dispatch to that queue first. Set-up must run before calls
 * can be made or heard, unless a phone was set beforehand for outgoing ones.
 */
#include "messaging/calls/CVXCallManager.h"

#include <chrono>
#include <ctime>
#include <regex>

#include "channels/request/CVXMessageChannel.h"
#include "core/CVXAccountLifecycleManager.h"
#include "core/CVXDataStorager.h"
#include "core/CVXEvents.h"
#include "core/CVXGuid.h"
#include "core/CVXMessage.h"
#include "core/CVXMessageContent.h"
#include "core/CorvexManager.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/log/Log.h"

CVX_REGISTER_MODULE(CVXCallManager)

namespace {

// "yyyy-MM-dd HH:mm:ss" in the device's time zone.
std::string localDateText(std::chrono::system_clock::time_point time) {
    std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    // localtime_r fills the caller's own buffer, so threads formatting dates at once do not
    // overwrite each other. The text takes 19 characters, well within the 32.
    localtime_r(&t, &parts);
    char text[32];
    size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return std::string(text, n);
}

}  // namespace

CVXCallManager::CVXCallManager(const CVXModuleArgs& args)
    : CVXModule(args), eventBus_(CVXEventBus::sharedInstance()) {}

// The object must already be owned by a shared_ptr here, since it hands itself out as provider and
// delegate. A phone set earlier is kept; the default one is taken only when there is none.
void CVXCallManager::setupWithContainer(CVXModuleContainer& container) {
    CVXModule::setupWithContainer(container);
    CVXDescriptorFacade::facade()->registerProvider(shared_from_this(), kCVXTargetTypeTelephone);
    if (!phone_) {
        phone_ = SIPPhone::defaultPhone();
    }
    if (phone_) {
        phone_->addDelegate(std::static_pointer_cast<SIPPhoneDelegate>(shared_from_this()),
                            moduleQueue);
    }
    // The history is the logged-in account's: read anew for each account.
    if (auto lifecycle = container.accountLifecycle()) {
        // The handlers hold the manager weakly, so their registration does not keep it alive; once
        // it is gone they do nothing.
        std::weak_ptr<CVXCallManager> weakSelf = weak_from_this();
        auto forget = [weakSelf](const std::shared_ptr<CVXAuthorizationIdentifier>&) {
            if (auto self = weakSelf.lock()) {
                self->p_forgetAccount();
            }
        };
        // The same handler runs when an account starts and when it ends, so neither side of a
        // switch sees a list left by the other.
        lifecycle->registerInitializationHandler(
            forget, platform::foundation::localizedString("STR_INITIAL_CALL_HISTORY"));
        lifecycle->registerFinalizationHandler(
            forget, platform::foundation::localizedString("STR_FINALIZE_CALL_HISTORY"));
    }
}

void CVXCallManager::teardownWithContainer(CVXModuleContainer& container) {
    if (phone_) {
        phone_->removeDelegate(std::static_pointer_cast<SIPPhoneDelegate>(shared_from_this()));
    }
    CVXModule::teardownWithContainer(container);
}

// Waits for the module queue, so the old list is gone when this returns. Nothing is deleted from
// the store; the next use of p_histories() builds a new list over it.
void CVXCallManager::p_forgetAccount() {
    dispatchSyncOnQueue(moduleQueue, queueTag, [this] { histories_.reset(); });
}

// Gives an empty string when there is no infrastructure, so addresses built from it then lack
// their server part.
std::string CVXCallManager::p_variable(const char* name) {
    return platformInfrastructure ? platformInfrastructure->environmentVariables()[name].toString()
                                  : std::string();
}

// Everything that can fail is checked before the wake-up goes out, so a target that cannot be
// dialled is not woken. No record is made here: that happens in the state callback when the
// session goes from None to Calling, which is why the delegate has to be added before the session
// is handed to the caller.
std::shared_ptr<SIPSession> CVXCallManager::makeCallToTarget(const CVXInteractionTarget& target) {
    SIPTarget sipTarget = p_sipTargetFromCVXInteractionTarget(target);
    if (!phone_ || !target.identifier() || !sipTarget.uri()) {
        return nullptr;
    }
    auto session = phone_->makeCallToTarget(sipTarget);
    if (!session) {
        return nullptr;
    }
    session->addDelegate(std::static_pointer_cast<SIPSessionDelegate>(shared_from_this()),
                         moduleQueue);
    p_wakeUpTarget(target);
    return session;
}

CVXInteractionTarget CVXCallManager::targetForTelPhone(const std::string& number) {
    return CVXInteractionTarget(kCVXTargetTypeTelephone,
                                number + "@" + p_variable("URL_SIP_SERVER"));
}

// A failed wake-up does not stop the call: without a channel it is skipped, and an exception from
// sending is logged and goes no further.
void CVXCallManager::p_wakeUpTarget(const CVXInteractionTarget& target) {
    auto channel = messageChannel.lock();
    if (!channel) {
        return;
    }
    auto message = std::make_shared<CVXChatMessage>();
    message->setPeer(target.identifier().value_or(std::string()));
    message->setContent(CVXMessageContent::contentForType(kCVXContentTypeWake));
    try {
        channel->sendMessage(message);
    } catch (const std::exception&) {
        platform::log::warn(platform::log::Modules, "calls: the wake-up message was not sent");
    }
}

SIPTarget CVXCallManager::p_sipTargetFromCVXInteractionTarget(const CVXInteractionTarget& target) {
    std::string identifier = target.identifier().value_or(std::string());
    // Only the part before "@" is kept: "1234@ship" gives "1234". Without an "@" find() answers
    // npos and substr() keeps the whole identifier.
    return SIPTarget(identifier.substr(0, identifier.find('@')), p_variable("URL_SIP_SERVER"));
}

// Decides by the name alone whether the other side is a telephone or a passenger. A missing or
// invalid pattern makes everyone a passenger. A telephone keeps its SIP address, while a
// passenger's name is joined to the messaging domain, as user targets are named there.
CVXInteractionTarget CVXCallManager::p_interactionTargetFromSIPTarget(const SIPTarget& target) {
    bool telephone = false;
    std::string pattern = p_variable("STR_TELPHONE_REGEX");
    // An empty pattern would match every name and turn all passengers into telephones, so it is
    // not tried.
    if (!pattern.empty()) {
        try {
            // regex_search accepts a match anywhere in the name, so a pattern meant for the whole
            // name must carry its own anchors.
            telephone = std::regex_search(target.name(), std::regex(pattern));
        } catch (const std::regex_error&) {
            platform::log::warn(platform::log::Modules,
                                "calls: the telephone pattern is not valid");
        }
    }
    if (telephone) {
        return CVXInteractionTarget(kCVXTargetTypeTelephone, target.address());
    }
    return CVXInteractionTarget(kCVXTargetTypeUser,
                                target.name() + "@" + p_variable("URL_XMPP_DOMAIN"));
}

std::string CVXCallManager::p_recordKeyForCallID(const std::string& callID) {
    // The Call-ID is the caller's choice: it names a record only while no
    // other record has it, so no call can overwrite another's record.
    auto store = dataStorager.lock();
    if (callID.empty() || !store) {
        return CVXGuid::guid();
    }
    CVXStatusInfo error;
    // A null answer proves the key free only if the lookup itself succeeded. So "abc" is used as
    // it is the first time, while a second call with "abc", or a failed lookup, gets "abc."
    // followed by a fresh guid.
    if (store->objectForKey(callID, kCVXRecordTypeCallHistory, error).isNull() &&
        !error.isError()) {
        return callID;
    }
    return callID + "." + CVXGuid::guid();
}

// The key is also kept in the record as "guid": the end of the call reads it back to overwrite the
// same stored entry and to find the listed row. A failed store is only logged, and the call is
// still listed for this session.
std::shared_ptr<CVXExpandoObject> CVXCallManager::p_sipCallHistoryForm(
    const std::shared_ptr<SIPSession>& session, uint64_t duration, int64_t callType, bool missed) {
    auto record = CVXExpandoObject::expando();
    std::string key = p_recordKeyForCallID(session->guid());
    record->setProperty("guid", key);
    auto target = p_interactionTargetFromSIPTarget(session->target());
    record->setProperty("type", target.type() == kCVXTargetTypeUser ? kCVXCallPeerPassenger
                                                                    : kCVXCallPeerTelephone);
    record->setProperty("identifier", target.identifier().value_or(std::string()));
    record->setProperty("duration", duration);
    record->setProperty("callType", callType);
    record->setProperty("missed", missed);
    record->setProperty("timestamp", CVXValue::currentDate());
    if (auto store = dataStorager.lock()) {
        if (store->storeObject(record, key, kCVXRecordTypeCallHistory).isError()) {
            platform::log::warn(platform::log::Modules, "calls: a call record was not stored");
        }
    }
    // Index 0 keeps the list newest first.
    p_histories().insertObject(p_callHistoryItemForInfo(record), 0);
    return record;
}

// A ringing call counts as missed until shown otherwise: its record starts with missed set and the
// counter goes up at once. If it is answered or declined, the end of the session takes the one
// back. A counter at 3 goes to 4 on ringing, then returns to 3 after an answered call or stays at
// 4 after an unanswered one.
void CVXCallManager::sipPhoneDidReciveNewSession(SIPPhone&,
                                                 const std::shared_ptr<SIPSession>& session) {
    if (!session) {
        return;
    }
    session->addDelegate(std::static_pointer_cast<SIPSessionDelegate>(shared_from_this()),
                         moduleQueue);
    auto record = p_sipCallHistoryForm(session, 0, kCVXCallIncoming, true);
    // Sessions that vanished without reporting an end would otherwise leave their entries here for
    // good.
    std::erase_if(calls_, [](const Call& call) { return call.session.expired(); });
    calls_.push_back({session, record});
    eventBus_->publishEvent(
        CVXEvent::CallIncoming,
        CVXValue::map({{"session", session}, {"target", p_callHistoryItemForInfo(record)}}));
    p_storeMissedCallCounts(1);
}

void CVXCallManager::sipPhoneDidMissNewSession(SIPPhone&,
                                               const std::shared_ptr<SIPSession>& session) {
    if (session) {
        p_sipCallHistoryForm(session, 0, kCVXCallIncoming, false);
    }
}

// Handles the two moments that matter for a record: an outgoing call starting to dial, and any
// call reaching a terminal state. Other changes pass without effect. Incoming calls are not
// recorded here, as they got their record when they rang.
void CVXCallManager::sipSessionWillChangeFromState(const std::shared_ptr<SIPSession>& session,
                                                   SIPSessionState from, SIPSessionState to) {
    if (!session) {
        return;
    }
    if (from == SIPSessionStateNone && to == SIPSessionStateCalling) {
        auto record = p_sipCallHistoryForm(session, 0, kCVXCallOutgoing, false);
        std::erase_if(calls_, [](const Call& call) { return call.session.expired(); });
        calls_.push_back({session, record});
    }
    if (!SIPSessionStateIsTerminal(to)) {
        return;
    }
    // An expired entry locks to null and cannot equal the session, which was checked to be
    // non-null above.
    auto call = std::find_if(calls_.begin(), calls_.end(),
                             [&](const Call& c) { return c.session.lock() == session; });
    if (call == calls_.end()) {
        return;  // never rang: no record
    }
    // A copy: the listed item's record stays as screens last read it.
    auto record = call->record->copy();
    // The record is taken out first because erasing invalidates the iterator. With the entry gone,
    // a second terminal change finds no call and cannot lower the counter or upload the log twice.
    calls_.erase(call);
    uint64_t duration = session->durationForState(SIPSessionStateConfirmed);
    // The marker for a session that was never confirmed must not be stored as a length of time.
    if (duration == SIPSession::kNoDuration) {
        duration = 0;
    }
    // Ending from Confirmed means the call was answered, and going from Incoming to Declined means
    // it was noticed; every other ending is missed. The call type plays no part, so an outgoing
    // call that ends before it is confirmed is marked missed too.
    bool missed = !(from == SIPSessionStateConfirmed ||
                    (from == SIPSessionStateIncoming && to == SIPSessionStateDeclined));
    record->setProperty("duration", duration);
    record->setProperty("missed", missed);
    // Only incoming calls were added to the counter, so only they may be taken off it.
    if (record->property("callType").toInt64() == kCVXCallIncoming && !missed) {
        p_storeMissedCallCounts(2);
    }
    std::string key = record->property("guid").toString();
    if (auto store = dataStorager.lock()) {
        // The key is the one from the first write, so this replaces the provisional record instead
        // of adding another.
        if (store->storeObject(record, key, kCVXRecordTypeCallHistory).isError()) {
            platform::log::warn(platform::log::Modules, "calls: a call record was not stored");
        }
    }
    p_updateHistoryWithInfo(record);
    if (record->property("callType").toInt64() == kCVXCallOutgoing) {
        p_uploadCallLog(record, session);
    }
}

// Swaps the row for a new item around the finished record, found by key since newer calls may have
// moved it down. With no list built there is nothing to refresh, and a key not in the list changes
// nothing.
void CVXCallManager::p_updateHistoryWithInfo(const std::shared_ptr<CVXExpandoObject>& record) {
    if (!CVX_ASSERT_ON_QUEUE(queueTag) || !histories_) {
        return;
    }
    std::string key = record->property("guid").toString();
    size_t index = 0;
    for (const auto& item : *histories_) {
        if (item->info()->property("guid").toString() == key) {
            histories_->replaceObjectAtIndex(index, p_callHistoryItemForInfo(record));
            return;
        }
        ++index;
    }
}

std::shared_ptr<CVXCallHistoryItem> CVXCallManager::p_callHistoryItemForInfo(
    const std::shared_ptr<CVXExpandoObject>& record) {
    return std::make_shared<CVXCallHistoryItem>(record, platformInfrastructure, managerProvider);
}

// Builds the list on first use, and again after an account change dropped it. Call it on the
// module queue only, as the creation has no lock.
CVXFetchableArray<std::shared_ptr<CVXCallHistoryItem>>& CVXCallManager::p_histories() {
    if (!histories_) {
        std::weak_ptr<CVXCallManager> weakSelf = weak_from_this();
        // The list belongs to the manager, so a strong capture here would keep both alive for
        // ever.
        histories_.emplace([weakSelf](size_t start, size_t count) -> std::optional<Items> {
            auto self = weakSelf.lock();
            auto store = self ? self->dataStorager.lock() : nullptr;
            if (!store) {
                // No store is reported as nullopt, which differs from an empty page, the answer
                // when the store has nothing to give.
                return std::nullopt;
            }
            CVXStatusInfo error;
            auto records =
                store->objectsForType(kCVXRecordTypeCallHistory, static_cast<int64_t>(start),
                                      static_cast<int64_t>(count), error);
            Items items;
            for (const auto& value : records) {
                // Values that are not records are skipped, so a page can hold fewer items than
                // were asked for.
                if (auto record = value.object<CVXExpandoObject>()) {
                    items.push_back(self->p_callHistoryItemForInfo(record));
                }
            }
            return items;
        });
    }
    return *histories_;
}

// The rows are copied on the module queue, so the caller can walk the result while calls come and
// go. The items themselves are shared, not copied.
CVXCallManager::Items CVXCallManager::histories() {
    Items out;
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        for (const auto& item : p_histories()) {
            out.push_back(item);
        }
    });
    return out;
}

size_t CVXCallManager::fetchNextHistoriesWithCount(size_t count) {
    size_t fetched = 0;
    dispatchSyncOnQueue(moduleQueue, queueTag,
                        [&] { fetched = p_histories().fetchNextToTailWithCount(count); });
    return fetched;
}

// Returns before the row is added. It only lists the record: nothing is written to the store and
// the counter stays as it is.
void CVXCallManager::updateUnLineCallHistory(const std::shared_ptr<CVXExpandoObject>& record) {
    if (!record) {
        return;
    }
    std::weak_ptr<CVXCallManager> weakSelf = weak_from_this();
    dispatchAsyncOnQueue(moduleQueue, queueTag, [weakSelf, record] {
        if (auto self = weakSelf.lock()) {
            self->p_histories().insertObject(self->p_callHistoryItemForInfo(record), 0);
        }
    });
}

void CVXCallManager::storeMissedCallCountsForStatus(int64_t status) {
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] { p_storeMissedCallCounts(status); });
}

// Reads, changes and writes the counter without a lock, so it must run on the module queue; the
// public variant goes there first, and the call callbacks are already on it.
void CVXCallManager::p_storeMissedCallCounts(int64_t status) {
    auto& defaults = platform::foundation::UserDefaults::standard();
    uint64_t count = defaults.objectForKey(kMissedCallCountsKey).toUInt64();
    switch (status) {
        case 0:
            count = 0;
            break;
        case 1:
            ++count;
            break;
        case 2:
            // The count is unsigned, so taking one from 0 would wrap round to a huge number.
            count = count > 0 ? count - 1 : 0;
            break;
        default:
            // An unknown status leaves without writing.
            return;
    }
    defaults.setObject(kMissedCallCountsKey, CVXValue(count));
}

uint64_t CVXCallManager::missedCallCounts() {
    uint64_t count = 0;
    dispatchSyncOnQueue(moduleQueue, queueTag, [&] {
        count = platform::foundation::UserDefaults::standard()
                    .objectForKey(kMissedCallCountsKey)
                    .toUInt64();
    });
    return count;
}

// Does nothing when the provider is gone or is not a CorvexManager. The values are read out
// beforehand and captured by copy, so the block depends on neither the record nor the session.
void CVXCallManager::p_uploadCallLog(const std::shared_ptr<CVXExpandoObject>& record,
                                     const std::shared_ptr<SIPSession>& session) {
    auto container = std::dynamic_pointer_cast<CorvexManager>(managerProvider.lock());
    if (!container) {
        return;
    }
    uint64_t duration = record->property("duration").toUInt64();
    std::string toUser = record->property("identifier").toString();
    std::string content = std::to_string(record->property("type").toInt64());
    std::string startDate = localDateText(session->startDate());
    container->uploadCallLogUsingBlcok(
        [=](CVXExpandoObject& log) {
            log.setProperty("toUser", toUser);
            log.setProperty("content", content);
            log.setProperty("duration", duration);
            log.setProperty("type", int64_t{1});
            // Any talking time counts as a completed call: 42 seconds to a passenger give content
            // "1", duration 42 and status 1, an unanswered one duration 0 and status 0.
            log.setProperty("status", int64_t{duration != 0 ? 1 : 0});
            log.setProperty("startDate", startDate);
        },
        [](CVXStatusInfo) {});
}

// "sip:1234@ship:5060" is cut to "sip:1234" and then to "1234". Searching the whole identifier for
// ":" would turn "1234@ship:5060" into "5060".
std::optional<std::string> CVXCallManager::nameForIdentifier(const std::string& identifier) {
    // Read in the part before "@": the server's address may carry a port.
    std::string user = identifier.substr(0, identifier.find('@'));
    auto colon = user.find(':');
    return colon == std::string::npos ? user : user.substr(colon + 1);
}

// All telephones share one picture, so the identifier is not looked at.
CVXImageRef CVXCallManager::avatarForIdentifier(const std::string&) {
    return defaultAvatar();
}

CVXImageRef CVXCallManager::defaultAvatar() {
    return CVXBundleImage("telephone_avatar_default");
}
